// The frame loop's and the navigation's state machines, driven through the window's own
// handlers (no input events, no panorama).
#include "app/MainFormUnit.h"
#include "camera/View.h"
#include "render/HeadlessView.h"
#include "tests/support/MessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

enum class Step { Tick, Resize, Down, Up, DblClick, Wheel, WheelBack };

void Apply(TMainForm& form, Step step) {
    switch (step) {
    case Step::Tick:
        form.SystemTimerTimer();
        break;
    case Step::Resize:
        form.FormResize();
        break;
    case Step::Down:
        form.FormMouseDown();
        break;
    case Step::Up:
        form.FormMouseUp();
        break;
    case Step::DblClick:
        form.FormDblClick();
        break;
    case Step::Wheel:
        form.FormMouseWheel(120);
        break;
    case Step::WheelBack:
        form.FormMouseWheel(-120);
        break;
    }
}

float FovyOf(const TCamera& camera) {
    return 2.0f * std::atan(1.0f / camera.GetProj()[1][1]);
}

} // namespace

TEST(FrameLoop, RendererIsResizedOnTheSecondTickAfterTheLastSizeChange) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
        int resizeTick;
    };
    const std::vector<Row> rows = {
        {"first tick after a change", {Step::Resize, Step::Tick}, 1},
        {"second tick resizes", {Step::Resize, Step::Tick, Step::Tick}, -1},
        {"a change between ticks puts it off",
         {Step::Resize, Step::Tick, Step::Resize, Step::Tick},
         1},
        {"idle stays idle", {Step::Resize, Step::Tick, Step::Tick, Step::Tick}, -1},
    };
    for (const Row& row : rows) {
        TMainForm form(std::nullopt);
        form.SystemTimerTimer();
        form.SystemTimerTimer(); // the start-up resize
        for (Step s : row.steps) {
            Apply(form, s);
        }
        EXPECT_EQ(form.resizeCounter(), row.resizeTick) << row.name;
    }
}

// The frame at a new size may be cut to the old one by a driver that learns the window's size
// only after presenting into it: a resize draws on its tick and once more on the next, then the
// loop is idle again.
TEST(FrameLoop, AResizeDrawsTwiceThenNothing) {
    TMainForm form(std::nullopt);
    form.SystemTimerTimer();
    form.SystemTimerTimer(); // the start-up resize and its frames
    form.SystemTimerTimer();
    form.SystemTimerTimer();
    const int before = form.framesDrawn();
    form.FormResize();
    const int expected[] = {1, 2, 3, 3, 3}; // frames drawn after each tick
    for (int tick = 0; tick < 5; ++tick) {
        form.SystemTimerTimer();
        EXPECT_EQ(form.framesDrawn() - before, expected[tick]) << "tick " << tick;
    }
}

TEST(Navigation, WheelStepsStayWithinTheirBoundsAndSetTheFieldOfView) {
    TMainForm form(std::nullopt);
    const float third = static_cast<float>(std::numbers::pi / 3);
    struct Row {
        Step step;
        int times;
        int zoom;
    };
    const Row rows[] = {{Step::Wheel, 6, 6},
                        {Step::Wheel, 1, 6},
                        {Step::WheelBack, 16, -10},
                        {Step::WheelBack, 1, -10},
                        {Step::Wheel, 10, 0}};
    for (const Row& row : rows) {
        for (int i = 0; i < row.times; ++i) {
            Apply(form, row.step);
            EXPECT_TRUE(form.isInvalidated()); // also at a bound
        }
        EXPECT_EQ(form.zoomStep(), row.zoom);
        EXPECT_NEAR(FovyOf(form.camera()), third - static_cast<float>(row.zoom) / 10.0f, 1e-5f);
    }
    form.FormMouseWheel(0); // a zero delta is a step out
    EXPECT_EQ(form.zoomStep(), -1);
}

TEST(Navigation, AHeadlessRenderSeesWhatTheWindowSeesAtEveryZoomStep) {
    TMainForm form(std::nullopt);
    for (int step = view::kStartZoom; step > view::kMinZoom; --step) {
        form.FormMouseWheel(-120);
    }
    for (int zoom = view::kMinZoom; zoom <= view::kMaxZoom; ++zoom) {
        ASSERT_EQ(form.zoomStep(), zoom);
        headless::ViewOptions options;
        options.zoom = static_cast<float>(zoom);
        options.size = form.camera().GetSize();
        const TMatr4 rendered = std::get<TMatr4>(headless::ViewFrame(options));
        // To the bit: a last-bit difference in the field of view moves pixels at the edges.
        EXPECT_EQ(std::memcmp(&rendered, &form.camera().invMatr, sizeof(TMatr4)), 0)
            << "zoom " << zoom;
        form.FormMouseWheel(120);
    }
}

TEST(Navigation, APressStartsADragUnlessItCompletesADoubleClick) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
        bool mouseDown;
    };
    const std::vector<Row> rows = {
        {"press", {Step::Down}, true},
        {"press, release", {Step::Down, Step::Up}, false},
        {"double-click's second press", {Step::Down, Step::Up, Step::DblClick, Step::Down}, false},
        {"the press after that", {Step::DblClick, Step::Down, Step::Up, Step::Down}, true},
        {"double-click ends a drag", {Step::Down, Step::DblClick}, false},
    };
    for (const Row& row : rows) {
        TMainForm form(std::nullopt);
        for (Step s : row.steps) {
            Apply(form, s);
        }
        EXPECT_EQ(form.isMouseDown(), row.mouseDown) << row.name;
    }
}

// A held arrow turns the view one degree per tick, as a drag of two pixels per tick would, and a
// tick that turns nothing draws nothing.
TEST(Keyboard, HeldArrowsTurnAsASlowDragOnEveryTick) {
    struct Row {
        const char* name;
        std::vector<int> keys;
        int ticks;
        std::int32_t dx, dy; // the drag per tick that turns the same way
        int frames;          // frames drawn while the keys are held
    };
    const std::vector<Row> rows = {
        {"right", {Qt::Key_Right}, 3, 2, 0, 3},
        {"left wraps past 360", {Qt::Key_Left}, 365, -2, 0, 365},
        {"up", {Qt::Key_Up}, 4, 0, -2, 4},
        {"down stops at the bound and then draws nothing", {Qt::Key_Down}, 95, 0, 2, 90},
        {"right and down together", {Qt::Key_Right, Qt::Key_Down}, 5, 2, 2, 5},
        {"opposite keys cancel", {Qt::Key_Left, Qt::Key_Right}, 5, 0, 0, 0},
    };
    for (const Row& row : rows) {
        TMainForm form(std::nullopt);
        for (int tick = 0; tick < 4; ++tick) { // the start-up frames and resize
            form.SystemTimerTimer();
        }
        TCamera drag(view::kStartPose.pos, view::kStartPose.heading, view::kStartPose.tilt);
        const int before = form.framesDrawn();
        for (int key : row.keys) {
            form.FormKeyDown(key);
        }
        for (int tick = 0; tick < row.ticks; ++tick) {
            form.SystemTimerTimer();
            if (row.dx != 0 || row.dy != 0) { // a still cursor turns nothing
                drag.Rotate(row.dx, row.dy);
            }
        }
        for (int key : row.keys) {
            form.FormKeyUp(key);
        }
        form.SystemTimerTimer();
        form.SystemTimerTimer();
        EXPECT_EQ(form.framesDrawn() - before, row.frames) << row.name;
        EXPECT_EQ(form.camera().heading, drag.heading) << row.name;
        EXPECT_EQ(form.camera().tilt, drag.tilt) << row.name;
        headless::ViewOptions options;
        options.heading = drag.heading;
        options.tilt = drag.tilt;
        options.size = form.camera().GetSize();
        const TMatr4 rendered = std::get<TMatr4>(headless::ViewFrame(options));
        EXPECT_EQ(std::memcmp(&rendered, &form.camera().invMatr, sizeof(TMatr4)), 0) << row.name;
    }
}

// Plus and minus (main keyboard and keypad alike) are wheel steps; Home is the start view,
// whatever turns and steps came before.
TEST(Keyboard, ZoomKeysAreWheelStepsAndHomeIsTheStartView) {
    struct Row {
        const char* name;
        std::vector<int> keys;
        float heading, tilt;
        int zoom;
    };
    const std::vector<Row> rows = {
        {"plus", {Qt::Key_Plus}, 0, 0, 1},
        {"unshifted plus key", {Qt::Key_Equal, Qt::Key_Equal}, 0, 0, 2},
        {"minus", {Qt::Key_Minus}, 0, 0, -1},
        {"plus stops at the bound", std::vector<int>(9, Qt::Key_Plus), 0, 0, view::kMaxZoom},
        {"minus stops at the bound", std::vector<int>(12, Qt::Key_Minus), 0, 0, view::kMinZoom},
        {"home after a turn and steps", {Qt::Key_Plus, Qt::Key_Right, Qt::Key_Home}, 0, 0, 0},
        {"turn and step", {Qt::Key_Plus, Qt::Key_Right}, 359, 0, 1},
    };
    for (const Row& row : rows) {
        TMainForm form(std::nullopt);
        form.SystemTimerTimer();
        for (int key : row.keys) {
            form.FormKeyDown(key);
            EXPECT_TRUE(form.isInvalidated() || key == Qt::Key_Right) << row.name;
            form.SystemTimerTimer();
            form.FormKeyUp(key);
        }
        EXPECT_EQ(form.zoomStep(), row.zoom) << row.name;
        headless::ViewOptions options;
        options.heading = row.heading;
        options.tilt = row.tilt;
        options.zoom = static_cast<float>(row.zoom);
        options.size = form.camera().GetSize();
        const TMatr4 rendered = std::get<TMatr4>(headless::ViewFrame(options));
        EXPECT_EQ(std::memcmp(&rendered, &form.camera().invMatr, sizeof(TMatr4)), 0) << row.name;
    }
}

// "Полный экран" (F11) is the double-click's full-screen toggle and its check shows the state
// whichever of them toggled. The key is the item's alone: the key handler, which the key reaches
// only when no item took it, toggles nothing, so one press is one toggle. The item is no click:
// the next press still starts a drag.
TEST(Keyboard, TheFullScreenItemTogglesWithTheDoubleClickAndShowsTheState) {
    enum class Toggle { Item, DblClick, KeyHandler };
    struct Row {
        const char* name;
        std::vector<Toggle> steps;
        bool full;
        bool pressDrags; // the next press starts a drag: it is no double-click's second press
    };
    const std::vector<Row> rows = {
        {"item", {Toggle::Item}, true, true},
        {"item twice", {Toggle::Item, Toggle::Item}, false, true},
        {"double-click", {Toggle::DblClick}, true, false},
        {"double-click, then the item", {Toggle::DblClick, Toggle::Item}, false, false},
        {"item, then a double-click", {Toggle::Item, Toggle::DblClick}, false, false},
        {"the key handler leaves F11 to the item", {Toggle::KeyHandler}, false, true},
    };
    // One window for every row: each ends back out of full screen.
    TMainForm form(std::nullopt);
    form.show();
    QAction* item = nullptr;
    for (QAction* action : form.actions()) {
        if (action->shortcut() == QKeySequence(Qt::Key_F11)) {
            item = action;
        }
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Полный экран"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (Toggle step : row.steps) {
            switch (step) {
            case Toggle::Item:
                item->trigger();
                break;
            case Toggle::DblClick:
                form.FormDblClick();
                break;
            case Toggle::KeyHandler:
                form.FormKeyDown(Qt::Key_F11);
                break;
            }
            EXPECT_EQ(item->isChecked(), form.isFullScreenMode());
        }
        EXPECT_EQ(form.isFullScreenMode(), row.full);
        form.FormMouseDown();
        EXPECT_EQ(form.isMouseDown(), row.pressDrags);
        form.FormMouseUp();
        if (form.isFullScreenMode()) {
            item->trigger();
        }
    }
}

// The menus' items in order, the specified ones first, with the keys the menus show beside them;
// the window holds every item with a key, so that the keys work while full screen hides the menu
// bar.
TEST(Menus, TheirItemsInOrderWithTheirKeys) {
    struct Item {
        QString text; // empty: a separator
        QString keys;
    };
    struct Row {
        QString menu;
        std::vector<Item> items;
    };
    const std::vector<Row> rows = {
        {"Файл",
         {{"Открыть...", "Ctrl+O"},
          {"Сохранить как...", "Ctrl+S"},
          {"Сохранить вид...", "Ctrl+Shift+S"},
          {"", ""},
          {"Выход", "Ctrl+Q"}}},
        {"Вид",
         {{"Обычная", ""},
          {"Стереографическая", ""},
          {"Рыбий глаз", ""},
          {"Паннини", ""},
          {"", ""},
          {"Следующая проекция\tP", ""},
          {"Маленькая планета\tL", ""},
          {"", ""},
          {"Выровнять горизонт", ""},
          {"Записать вид в фото", ""},
          {"", ""},
          {"Полный экран", "F11"}}},
        {"Справка", {{"Управление", "F1"}, {"О программе", ""}}},
    };
    TMainForm form(std::nullopt);
    const QList<QAction*> menus = form.menuBar()->actions();
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(rows.size()));
    QList<QAction*> withKeys;
    for (std::size_t m = 0; m < rows.size(); ++m) {
        SCOPED_TRACE(rows[m].menu.toStdString());
        EXPECT_EQ(menus[m]->text(), rows[m].menu);
        const QList<QAction*> items = menus[m]->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(rows[m].items.size()));
        for (std::size_t i = 0; i < rows[m].items.size(); ++i) {
            EXPECT_EQ(items[i]->text(), rows[m].items[i].text);
            EXPECT_EQ(items[i]->isSeparator(), rows[m].items[i].text.isEmpty());
            EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::PortableText),
                      rows[m].items[i].keys);
            if (!items[i]->shortcut().isEmpty()) {
                withKeys << items[i];
            }
        }
    }
    EXPECT_EQ(form.actions(), withKeys);
}

TEST(Navigation, ProjectionExistsBeforeTheFirstFrame) {
    TMainForm form(std::nullopt);
    EXPECT_EQ(form.camera().GetSize(), (TVector2u{640, 480}));
    EXPECT_NE(form.camera().invMatr[3][3], 0.0f);
}

// A fatal report met while a file opens under the busy cursor shows its box with the normal one.
TEST(BusyCursor, AFatalReportDuringAnOpenShowsItsBoxWithTheNormalCursor) {
    // The window cannot live in a forked copy of this process: the child is this program run
    // anew, up to the statement, and works in a folder named after its parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto folderOf = [](pid_t parent) {
        return testsupport::fs::path(testing::TempDir()) /
               ("vrlpano-busy-cursor-" + std::to_string(parent));
    };
    EXPECT_EXIT(
        {
            testsupport::fs::create_directories(folderOf(getppid()));
            testsupport::fs::current_path(folderOf(getppid()));
            testsupport::RecordBoxes([](const std::string& text, BoxIcon) {
                return text + (QGuiApplication::overrideCursor() ? " (busy cursor)" : "");
            });
            TMainForm form(std::nullopt);
            form.OpenPanorama("missing.vrlpano");
            std::exit(99);
        },
        ::testing::ExitedWithCode(kExitFatal), "");
    const testsupport::fs::path folder = folderOf(getpid());
    EXPECT_EQ(testsupport::ReadFile(folder / testsupport::kBoxFile), "DATA_MESS");
    testsupport::fs::remove_all(folder);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(ViewMenu, ItsItemsFollowTheProjectionAndASwitchTakesHalfASecondOfTicks) {
    TMainForm form(std::nullopt);
    // The items' texts and order: Menus.TheirItemsInOrderWithTheirKeys.
    const QList<QAction*> menus = form.menuBar()->actions();
    ASSERT_GE(menus.size(), 2);
    ASSERT_EQ(menus[1]->text(), QStringLiteral("Вид"));
    QAction* planet = nullptr;
    std::vector<QAction*> projections;
    for (QAction* item : menus[1]->menu()->actions()) {
        if (item->text().startsWith(QStringLiteral("Маленькая"))) {
            planet = item;
        } else if (item->isCheckable() && projections.size() < 4) {
            projections.push_back(item);
        }
    }
    ASSERT_EQ(projections.size(), 4u);
    ASSERT_NE(planet, nullptr);
    const auto checked = [&] {
        std::vector<bool> marks;
        for (const QAction* item : projections) {
            marks.push_back(item->isChecked());
        }
        marks.push_back(planet->isChecked());
        return marks;
    };
    const auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            form.SystemTimerTimer();
        }
    };
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false, false}));

    form.FormKeyDown(Qt::Key_P);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, false, false}));
    ticks(view::kSwitchTicks - 1);
    EXPECT_TRUE(form.projections().Switching());
    ticks(1);
    EXPECT_FALSE(form.projections().Switching());

    form.FormKeyDown(Qt::Key_L);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, false, true}));
    ticks(view::kSwitchTicks);
    EXPECT_EQ(form.camera().tilt, view::kLittlePlanetTilt);
    // The wheel during a switch ends it where it was going, here back in the rectilinear view
    // and level, and then zooms that view.
    form.FormKeyDown(Qt::Key_L);
    form.FormKeyDown(Qt::Key_Home); // rectilinear, level, no planet
    form.FormKeyDown(Qt::Key_L);
    ticks(view::kSwitchTicks);
    form.FormKeyDown(Qt::Key_L); // back towards the rectilinear view...
    ticks(5);
    form.FormMouseWheel(120); // ...where the wheel ends it
    EXPECT_FALSE(form.projections().Switching());
    EXPECT_EQ(form.camera().tilt, 0);
    EXPECT_EQ(form.zoomStep(), view::kStartZoom + 1);
    form.FormKeyDown(Qt::Key_L);
    ticks(view::kSwitchTicks);
    EXPECT_EQ(form.camera().tilt, view::kLittlePlanetTilt);
    // The planet zooms by its own steps; the rectilinear zoom step stays where it was.
    form.FormMouseWheel(120);
    EXPECT_EQ(form.projections().Fov(), view::kLittlePlanetFov / 1.13);
    EXPECT_EQ(form.zoomStep(), view::kStartZoom + 1);

    projections[2]->trigger(); // "Рыбий глаз"
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, false, false}));
    ticks(view::kSwitchTicks);
    EXPECT_EQ(form.camera().tilt, view::kLittlePlanetTilt); // a projection chosen keeps the tilt

    form.FormKeyDown(Qt::Key_Home);
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_FALSE(form.projections().Switching());
    EXPECT_EQ(form.camera().tilt, 0);
}
