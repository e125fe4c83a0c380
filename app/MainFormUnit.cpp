#include "app/MainFormUnit.h"

#include "app/FileBaseName.h"
#include "app/FrameSafeDialogs.h"
#include "app/Trace.h"
#include "camera/View.h"
#include "data/ImageEncoder.h"
#include "data/PhotoSphere.h"
#include "data/PhotoViewFile.h"
#include "data/ResourceHandlingUnit.h"
#include "data/SaveFailure.h"
#include "errors/ErrorHandlingUnit.h"
#include "render/LogicUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace {

const QString kFilter = QStringLiteral("Varnelle panorama (*.vrlpano)");
// The picture formats a 360-degree photo comes in, as file managers name them: every extension
// a read can show but the container's, in lower and in upper case.
QString PhotoPatterns() {
    QStringList patterns;
    for (const std::string_view extension : kPanoramaExtensions) {
        const QString e =
            QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
        if (e != QStringLiteral(".vrlpano")) {
            patterns << QStringLiteral("*") + e << QStringLiteral("*") + e.toUpper();
        }
    }
    return patterns.join(QLatin1Char(' '));
}

const QString kPhotoPatterns = PhotoPatterns();
// The open dialog's entries; the first, which it starts on, shows every kind it can open.
const QStringList kOpenFilters = {
    QStringLiteral("Панорамы и фотографии 360° (*.vrlpano %1)").arg(kPhotoPatterns),
    kFilter,
    QStringLiteral("Фотографии 360° (%1)").arg(kPhotoPatterns),
};

// The name "Сохранить вид..." proposes: the panorama's and the projection's, as vrlpano-render's
// --projection names it, a JPEG. The rectilinear view is named so too: the bare name would be the
// shown photo's own, beside it.
QString ProposedViewName(const std::string& panorama, view::Projection projection) {
    const std::string_view name = view::ProjectionName(projection);
    return QString::fromStdString(panorama + "-" + std::string(name) + ".jpg");
}

// "Управление": what the keys and the mouse do beyond the menu's items, which the window lists
// after these with the keys the menu shows.
struct ControlRow {
    const char* what; // a heading when `does` is null
    const char* does;
};
const ControlRow kControls[] = {
    {"Мышь", nullptr},
    {"Перетаскивание с любой кнопкой", "поворачивает взгляд, полградуса на пиксель"},
    {"Колесо", "приближает и отдаляет"},
    {"Двойной щелчок левой кнопкой", "полный экран и обратно"},
    {"Файл, брошенный на окно", "открывается, как через «Открыть...»"},
    {"Клавиши", nullptr},
    {"Стрелки", "поворачивают взгляд, пока нажаты"},
    {"+ и − (также на цифровой клавиатуре)", "приближают и отдаляют на шаг колеса"},
    {"Home", "начальный вид в обычной проекции"},
    {"P", "следующая проекция"},
    {"L", "маленькая планета и обратно"},
    {"Page Down и Page Up", "следующая и предыдущая панорама в папке показанного файла"},
    {"Escape", "выход"},
    {"Пока отмечено «Выровнять горизонт» (для фотографии)", nullptr},
    {"Перетаскивание и стрелки",
     "выравнивают горизонт снимка: поперёк — крен, вверх и вниз — наклон"},
};

QLabel* Heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A view saved as JPEG: the quality the command-line tools write by default.
constexpr int kSavedViewQuality = 90;

// A held arrow key turns the view by this many drag pixels per tick: one degree per tick, about
// 50 degrees a second at the 20 ms tick, the pace of a slow drag.
constexpr std::int32_t kArrowPixelsPerTick = 2;

enum ArrowBit : unsigned { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };

unsigned ArrowBitOf(int key) {
    switch (key) {
    case Qt::Key_Left:
        return kLeft;
    case Qt::Key_Right:
        return kRight;
    case Qt::Key_Up:
        return kUp;
    case Qt::Key_Down:
        return kDown;
    default:
        return 0;
    }
}

// The busy cursor while it lives, also when an exception leaves the block.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Why "Записать вид в фото" failed, as its box says it.
std::string WriteViewFailureReason(const PhotoViewFailure& failure) {
    switch (failure.kind) {
    case PhotoViewFailure::Kind::NotAPhoto:
    case PhotoViewFailure::Kind::NotASphere:
        return "это не снимок панорамы";
    case PhotoViewFailure::Kind::TooLarge:
        return "снимок слишком велик, чтобы переписать его метаданные";
    case PhotoViewFailure::Kind::ReadOnly:
        return "файл только для чтения";
    case PhotoViewFailure::Kind::CannotRead:
    case PhotoViewFailure::Kind::CannotWrite:
        break;
    }
    return failure.error ? SystemErrorReason(failure.error)
                         : std::string("метаданные не удалось записать");
}

std::string ExecutablePath() {
    return QCoreApplication::applicationFilePath().toStdString();
}

TVector2u PrimaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(640, 480);
    return {static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())};
}

// A Wayland compositor takes the frame off a full-screen window itself, also the one Qt draws.
// Changing the frame there would make the window anew, and Qt's Wayland plugin (6.4) then gives
// the drawing window a surface of its own that is never shown.
bool ChangesFrameForFullScreen() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

TMainForm::TMainForm(std::optional<std::string> firstArgument) {
    setWindowTitle(QStringLiteral("MainForm"));

    FileField = menuBar()->addMenu(QStringLiteral("Файл"));
    OpenField = FileField->addAction(QStringLiteral("Открыть..."));
    N2 = FileField->addAction(QStringLiteral("Сохранить как..."));
    SaveViewField = FileField->addAction(QStringLiteral("Сохранить вид..."));
    FileField->addSeparator();
    ExitField = FileField->addAction(QStringLiteral("Выход"));
    OpenField->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveViewField->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    ExitField->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Also from "Управление" while it has the keyboard (not from a dialog that waits for an
    // answer).
    ExitField->setShortcutContext(Qt::ApplicationShortcut);
    connect(OpenField, &QAction::triggered, this, [this] { OpenFieldClick(); });
    connect(N2, &QAction::triggered, this, [this] { SaveFieldClick(); });
    connect(SaveViewField, &QAction::triggered, this, [this] { SaveViewFieldClick(); });
    connect(ExitField, &QAction::triggered, this, [this] { ExitFieldClick(); });

    // The projections: one checked at a time; the keys P and L do what the last two items do.
    ViewField = menuBar()->addMenu(QStringLiteral("Вид"));
    auto* projectionGroup = new QActionGroup(this);
    const QString projectionNames[] = {QStringLiteral("Обычная"),
                                       QStringLiteral("Стереографическая"),
                                       QStringLiteral("Рыбий глаз"), QStringLiteral("Паннини")};
    for (std::size_t i = 0; i < view::kProjections.size(); ++i) {
        QAction* field = ViewField->addAction(projectionNames[i]);
        field->setCheckable(true);
        projectionGroup->addAction(field);
        const view::Projection projection = view::kProjections[i];
        connect(field, &QAction::triggered, this,
                [this, projection] { ChooseProjection(projection); });
        ProjectionFields[i] = field;
    }
    ViewField->addSeparator();
    // The text after the tab is shown as the item's key.
    NextProjectionField = ViewField->addAction(QStringLiteral("Следующая проекция\tP"));
    connect(NextProjectionField, &QAction::triggered, this, [this] { CycleProjection(); });
    LittlePlanetField = ViewField->addAction(QStringLiteral("Маленькая планета\tL"));
    LittlePlanetField->setCheckable(true);
    connect(LittlePlanetField, &QAction::triggered, this, [this] { ToggleLittlePlanet(); });
    ViewField->addSeparator();
    LevelField = ViewField->addAction(QStringLiteral("Выровнять горизонт"));
    LevelField->setCheckable(true);
    connect(LevelField, &QAction::triggered, this, [this](bool checked) { SetLevelling(checked); });
    WriteViewField = ViewField->addAction(QStringLiteral("Записать вид в фото"));
    connect(WriteViewField, &QAction::triggered, this, [this] { WriteViewFieldClick(); });
    ViewField->addSeparator();
    FullScreenField = ViewField->addAction(QStringLiteral("Полный экран"));
    FullScreenField->setCheckable(true);
    FullScreenField->setShortcut(QKeySequence(Qt::Key_F11));
    connect(FullScreenField, &QAction::triggered, this, [this] { ToggleFullScreen(); });
    ShowProjectionInMenu();

    HelpField = menuBar()->addMenu(QStringLiteral("Справка"));
    ControlsField = HelpField->addAction(QStringLiteral("Управление"));
    ControlsField->setShortcut(QKeySequence(Qt::Key_F1));
    connect(ControlsField, &QAction::triggered, this, [this] { ControlsFieldClick(); });
    AboutField = HelpField->addAction(QStringLiteral("О программе"));
    connect(AboutField, &QAction::triggered, this, [this] { AboutFieldClick(); });
    // The window holds the items with keys as well, so that their keys work while full screen
    // hides the menu bar. Qt takes such a key before the key handlers below see it, whichever of
    // the window and the drawing surface has the keyboard.
    addActions({OpenField, N2, SaveViewField, ExitField, FullScreenField, ControlsField});
    // Keys reach the open menu only once it holds the keyboard focus; until then they go to the
    // drawing surface.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window && (window == FileField->windowHandle() || window == ViewField->windowHandle() ||
                       window == HelpField->windowHandle())) {
            Trace("menu open");
        }
        // A key released while the keyboard is elsewhere is never reported: stop turning.
        if (window != drawWindow && window != windowHandle()) {
            heldArrows = 0;
        }
    });

    // The drawing area is a native child window with its own OpenGL context.
    drawWindow = new QWindow;
    drawWindow->setSurfaceType(QSurface::OpenGLSurface);
    drawArea = QWidget::createWindowContainer(drawWindow, this);
    drawArea->setFocusPolicy(Qt::StrongFocus);
    drawArea->setMinimumSize(1, 1);
    setCentralWidget(drawArea);
    drawWindow->installEventFilter(this);
    drawArea->installEventFilter(this);
    // Files dropped anywhere on the window open as through the menu.
    setAcceptDrops(true);

    SystemTimer.setTimerType(Qt::PreciseTimer);
    connect(&SystemTimer, &QTimer::timeout, this, [this] { SystemTimerTimer(); });

    // A fatal report stops the frame loop before its box: nothing half-done is drawn behind it.
    // The box comes with the normal cursor, also when it interrupts work under the busy one.
    SetBeforeFatalBoxHook([this] {
        StopFrameWork();
        while (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
        }
    });

    FormCreate(std::move(firstArgument));
}

TMainForm::~TMainForm() {
    SetBeforeFatalBoxHook(nullptr);
    FormDestroy();
}

void TMainForm::FormCreate(std::optional<std::string> firstArgument) {
    move(100, 100);
    oldFormPos = {static_cast<std::uint32_t>(x()), static_cast<std::uint32_t>(y())};
    SetClientSize(640, 480);
    oldFormSize = {640, 480};
    FullScreenMode = false;
    dblClick = false;
    // The view takes the client area's size now, before the toolkit reports it: a photo's start
    // view picks its zoom step on it, and no frame is drawn with an empty matrix.
    UpdatePerspective();

    const std::string argument = firstArgument.value_or(std::string());
    panoName = FileBaseName(argument.empty() ? ExecutablePath() : argument);

    drawWindow->create();
    pixelRatio = drawWindow->devicePixelRatio();
    Logic = std::make_unique<TLogic>(drawWindow, PrimaryScreenSize(), firstArgument);
    stepper.SetFaceLimit(Logic->FaceLimit());
    ReportDamage(argument.empty() ? ExecutablePath() : argument);
    ForgetHorizon();
    if (Logic->StartView()) {
        ShowStartView();
    }
    if (Logic->ShowsPreview()) {
        Trace("preview");
    }

    mouseDown = false;
    invalidate = true;

    SystemTimer.setInterval(20);
    SystemTimer.start();
    Trace("created");
}

void TMainForm::FormDestroy() {
    SystemTimer.stop();
    Logic.reset();
}

void TMainForm::StopFrameWork() {
    SystemTimer.stop();
}

QSize TMainForm::clientSize() const {
    return drawArea->size();
}

void TMainForm::SetClientSize(int width, int height) {
    // The client area is the drawing area below the menu bar.
    int menuHeight = 0;
    if (!menuBar()->isHidden()) {
        menuHeight = menuBar()->heightForWidth(width);
        if (menuHeight < 0) {
            menuHeight = menuBar()->sizeHint().height();
        }
    }
    resize(width, height + menuHeight);
    layout()->activate();
}

void TMainForm::UpdatePerspective() {
    // An empty client area (a minimised window) keeps the view's last good projection.
    const QSize size = clientSize();
    View.Resize({static_cast<std::uint32_t>(std::max(size.width(), 0)),
                 static_cast<std::uint32_t>(std::max(size.height(), 0))});
}

void TMainForm::ResizeRenderer() {
    const QSize size = clientSize();
    pixelRatio = drawWindow->devicePixelRatio();
    Logic->Resize(static_cast<std::uint32_t>(std::max(size.width(), 0)),
                  static_cast<std::uint32_t>(std::max(size.height(), 0)));
    invalidate = true;
    resizeTick = -1;
    redrawAfterResize = true;
    Trace("resize %dx%d", size.width(), size.height());
}

void TMainForm::SystemTimerTimer() {
    FollowResize();
    FollowCursor();
    RotateByKeys();
    StepProjectionSwitch();
    ShowStep(stepper.Poll(Logic->OpenFileName()));
    if (invalidate) {
        DrawFrame();
    }
    SharpenWhenDue();
    stepper.ReadAheadWhenDue(Logic->OpenFileName(), frames > 0 && !Logic->ShowsPreview());
}

void TMainForm::FollowResize() {
    // A window can change its pixel ratio without changing its size: on Wayland it learns the
    // output's scale only once its surface is shown there. The back buffer follows as for a
    // resize.
    if (resizeTick < 0 && drawWindow->devicePixelRatio() != pixelRatio) {
        FormResize();
    }
    if (resizeTick >= 1) {
        ResizeRenderer();
    } else if (resizeTick == 0) {
        resizeTick = 1;
    } else if (redrawAfterResize) {
        // The software driver asks X for a window's size again only after a frame has been
        // presented into it: the first frame at a new size can still be cut to the old one. The
        // next frame is whole.
        invalidate = true;
        redrawAfterResize = false;
    }
}

void TMainForm::FollowCursor() {
    const QPoint cursor = drawArea->mapFromGlobal(QCursor::pos());
    const std::int32_t dx = cursor.x() - mouse.x();
    const std::int32_t dy = cursor.y() - mouse.y();
    mouse = cursor;
    if (dx != 0 || dy != 0) {
        Trace("cursor %d %d", cursor.x(), cursor.y());
    }
    RotateByMouse(dx, dy);
}

void TMainForm::StepProjectionSwitch() {
    // A projection switch moves its lens, field of view and tilt a step a tick.
    if (!View.Tick()) {
        return;
    }
    invalidate = true;
    if (!View.Switching()) {
        Trace("projection %s fov=%.6g",
              std::string(view::ProjectionName(View.Projections().Shown())).c_str(),
              View.CurrentFraming().fov);
    }
}

void TMainForm::DrawFrame() {
    const auto start = std::chrono::steady_clock::now();
    Logic->Draw(View.CurrentFrame());
    // The frame's time: drawn, and presented to the window system.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ++frames;
    ShowCaption();
    invalidate = false;
    const QSize size = clientSize();
    const TCamera& camera = View.Camera();
    Trace("draw %d heading=%.6g tilt=%.6g zoom=%d projection=%s fov=%.6g pose=%.6g,%.6g "
          "frame=%.2fms client=%dx%d",
          frames, camera.heading, camera.tilt, View.Zoom(),
          View.Switching() ? "switching"
                           : std::string(view::ProjectionName(View.Projections().Shown())).c_str(),
          View.FrameFov(), View.Horizon().pitch, View.Horizon().roll, took.count(), size.width(),
          size.height());
}

void TMainForm::SharpenWhenDue() {
    // A photo opened on its preview: its own faces take its place once made, a step a tick,
    // begun once the window's first frames at its size are up (the new cube's memory stops the
    // window for a moment).
    if (frames > 0 && resizeTick < 0 && !redrawAfterResize && Logic->SharpenPanorama()) {
        invalidate = true;
        Trace("sharp");
    }
}

void TMainForm::RotateByMouse(std::int32_t dx, std::int32_t dy) {
    if (!mouseDown || (dx == 0 && dy == 0)) {
        return;
    }
    View.Turn(dx, dy);
    invalidate = true;
}

void TMainForm::SetLevelling(bool on) {
    View.SetLevelling(on && Logic->StartView().has_value());
    LevelField->setChecked(View.Levelling());
    Logic->ShowLevelLine(View.Levelling());
    invalidate = true;
    Trace(View.Levelling() ? "level on" : "level off");
}

void TMainForm::ForgetHorizon() {
    View.SetHorizon({});
    if (View.Levelling()) {
        SetLevelling(false);
    }
    LevelField->setEnabled(Logic->StartView().has_value());
    WriteViewField->setEnabled(Logic->StartView().has_value());
}

void TMainForm::WriteViewFieldClick() {
    const std::string file = Logic->OpenFileName();
    if (file.empty() || !Logic->StartView()) {
        return;
    }
    TFrameSafe<QMessageBox> ask(
        QMessageBox::Question, QString::fromStdString(ApplicationTitle()),
        QStringLiteral("Записать вид и горизонт в фото %1?\nСамо изображение не "
                       "изменится: в файл запишутся только начальный вид и положение "
                       "камеры.")
            .arg(QString::fromStdString(file)),
        QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) {
        return;
    }
    std::string reason;
    PanoramaSource photo = ReadPanoramaSource(file, SourceRead::Metadata);
    if (photo.ReadFailed()) {
        // A name that is no longer a regular file (a directory, a FIFO) is worded as one gone.
        reason = SystemErrorReason(std::error_code(photo.readError != 0 ? photo.readError : ENOENT,
                                                   std::generic_category()));
    } else if (const std::optional<PhotoViewFailure> failure =
                   WritePhotoView(file, photo, [this](const PhotoSphere& sphere) {
                       return ShownViewChange(sphere, View.Camera().heading, View.Camera().tilt,
                                              View.RectilinearHorizontalFov(), View.Horizon());
                   })) {
        reason = WriteViewFailureReason(*failure);
    }
    if (!reason.empty()) {
        ShowException(
            std::runtime_error("Не удалось записать вид в фото " + file + " (" + reason + ")"));
        return;
    }
    Trace("wrote view %s", file.c_str());
    OpenPanorama(file);
}

// The held arrows turn the view (or level the horizon) as a drag of kArrowPixelsPerTick pixels per
// tick would, with the same wrap and clamp; a turn that changes nothing (the tilt at its bound,
// opposite keys) draws nothing.
void TMainForm::RotateByKeys() {
    const auto held = [this](unsigned bit) { return (heldArrows & bit) != 0 ? 1 : 0; };
    const std::int32_t sx = (held(kRight) - held(kLeft)) * kArrowPixelsPerTick;
    const std::int32_t sy = (held(kDown) - held(kUp)) * kArrowPixelsPerTick;
    if (sx == 0 && sy == 0) {
        return;
    }
    if (View.Turn(sx, sy)) {
        invalidate = true;
    }
}

void TMainForm::ShowStartView() {
    // A photo may ask for a view of its own: a heading, a tilt and a field of view, taken at
    // the zoom step nearest to it on the window as it is.
    const std::optional<PhotoView> photo = Logic->StartView();
    View.ShowStart(photo ? photo->heading : view::kStartPose.heading,
                   photo ? photo->tilt : view::kStartPose.tilt,
                   photo ? photo->horizontalFov : std::nullopt);
    invalidate = true;
}

void TMainForm::FormPaint() {
    invalidate = true;
}

void TMainForm::FormKeyDown(int key) {
    switch (key) {
    case Qt::Key_Escape:
        ExitFieldClick();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        heldArrows |= ArrowBitOf(key);
        break;
    // The main keyboard's plus is the shifted "=": the key itself counts, shifted or not.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        FormMouseWheel(1);
        break;
    case Qt::Key_Minus:
        FormMouseWheel(-1);
        break;
    case Qt::Key_Home:
        View.Home();
        ShowProjectionInMenu();
        ShowStartView();
        break;
    case Qt::Key_P:
        CycleProjection();
        break;
    case Qt::Key_L:
        ToggleLittlePlanet();
        break;
    case Qt::Key_PageDown:
        StepThroughFolder(1);
        break;
    case Qt::Key_PageUp:
        StepThroughFolder(-1);
        break;
    default:
        break;
    }
    Trace("key down %s", QKeySequence(key).toString().toUtf8().constData());
}

void TMainForm::FormKeyUp(int key) {
    heldArrows &= ~ArrowBitOf(key);
    Trace("key up %s", QKeySequence(key).toString().toUtf8().constData());
}

void TMainForm::ExitFieldClick() {
    SystemTimer.stop();
    // "Управление" left open closes first, as a dialog closes (app/FrameSafeDialogs.h): destroyed
    // with a frame in flight, it can leave Qt's Wayland client hung as the program ends.
    if (controlsWindow && controlsWindow->isVisible()) {
        connect(
            controlsWindow, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); },
            Qt::SingleShotConnection);
        controlsWindow->reject();
        return;
    }
    QCoreApplication::exit(0);
}

void TMainForm::FormMouseDown() {
    mouseDown = true;
    if (dblClick) {
        mouseDown = false;
        dblClick = false;
    }
    Trace("down %d", mouseDown ? 1 : 0);
}

void TMainForm::FormMouseUp() {
    mouseDown = false;
    Trace("up");
}

void TMainForm::FormMouseWheel(int wheelDelta) {
    View.Wheel(wheelDelta > 0);
    invalidate = true;
}

void TMainForm::ChooseProjection(view::Projection projection) {
    View.Choose(projection);
    ShowProjectionInMenu();
}

void TMainForm::CycleProjection() {
    View.Cycle();
    ShowProjectionInMenu();
}

void TMainForm::ToggleLittlePlanet() {
    View.ToggleLittlePlanet();
    ShowProjectionInMenu();
}

void TMainForm::ShowProjectionInMenu() {
    for (std::size_t i = 0; i < view::kProjections.size(); ++i) {
        ProjectionFields[i]->setChecked(view::kProjections[i] == View.Projections().Shown());
    }
    LittlePlanetField->setChecked(View.Projections().LittlePlanet());
}

void TMainForm::FormResize() {
    UpdatePerspective();
    invalidate = true;
    resizeTick = 0;
}

void TMainForm::FormDblClick() {
    dblClick = true;
    mouseDown = false;
    ToggleFullScreen();
}

void TMainForm::ToggleFullScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!FullScreenMode) {
        menuBar()->hide();
        const QSize client = clientSize();
        oldFormSize = {static_cast<std::uint32_t>(client.width()),
                       static_cast<std::uint32_t>(client.height())};
        oldFormPos = {static_cast<std::uint32_t>(x()), static_cast<std::uint32_t>(y())};
        // Without the frame, the client area is the whole window: size it to the screen
        // exactly, with or without a window manager to honour the full-screen state.
        if (ChangesFrameForFullScreen()) {
            setWindowFlag(Qt::FramelessWindowHint, true);
        }
        const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 640, 480);
        setGeometry(geometry);
        showFullScreen();
        setGeometry(geometry);
    } else {
        if (ChangesFrameForFullScreen()) {
            setWindowFlag(Qt::FramelessWindowHint, false);
        }
        showNormal();
        menuBar()->show();
        SetClientSize(static_cast<int>(oldFormSize[0]), static_cast<int>(oldFormSize[1]));
        move(static_cast<std::int32_t>(oldFormPos[0]), static_cast<std::int32_t>(oldFormPos[1]));
    }
    FullScreenMode = !FullScreenMode;
    FullScreenField->setChecked(FullScreenMode);
    Trace("fullscreen %d", FullScreenMode ? 1 : 0);
}

void TMainForm::OpenFieldClick() {
    TFrameSafe<QFileDialog> dialog(this);
    dialog.setNameFilters(kOpenFilters);
    // The next file wanted is most likely beside the one shown.
    if (const std::string& shown = Logic->OpenFileName(); !shown.empty()) {
        dialog.setDirectory(QFileInfo(QString::fromStdString(shown)).absolutePath());
    }
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    OpenPanorama(dialog.selectedFiles().first().toStdString());
}

void TMainForm::OpenPanorama(const std::string& fileName) {
    {
        BusyCursor busy;
        Logic->OpenNewPanorama(fileName);
    }
    stepper.Opened();
    PanoramaShown(fileName);
}

void TMainForm::PanoramaShown(const std::string& fileName) {
    panoName = FileBaseName(fileName);
    ReportDamage(fileName);
    ForgetHorizon();
    if (Logic->StartView()) {
        ShowStartView(); // a photo opens at its own view; a container where the last one was
    }
    if (Logic->ShowsPreview()) {
        Trace("preview");
    }
    invalidate = true;
}

void TMainForm::StepThroughFolder(int direction) {
    ShowStep(stepper.Step(Logic->OpenFileName(), direction));
}

void TMainForm::ShowStep(FolderStepper::Progress progress) {
    if (progress.source) {
        Logic->ShowPanorama(std::move(progress.source), progress.file.string());
        Trace("step %s", progress.file.c_str());
        PanoramaShown(progress.file.string());
    } else if (progress.gaveUp) {
        ShowCaption(); // the panorama stays as it is
    }
}

void TMainForm::ShowCaption() {
    const QString caption = Caption();
    if (caption == windowTitle()) {
        return;
    }
    setWindowTitle(caption);
    // A title bar that Qt draws itself (Wayland without the compositor's decorations) is painted
    // with the window's widgets, which the drawing surface covers and nothing else repaints.
    update();
}

void TMainForm::ReportDamage(const std::string& fileName) const {
    if (const std::string& damage = Logic->Damage(); !damage.empty()) {
        std::fprintf(stderr, "vrlpano: warning: %s: %s\n", fileName.c_str(), damage.c_str());
    }
}

QString TMainForm::Caption() const {
    std::string caption = panoName;
    if (!Logic->Damage().empty()) {
        caption += " (файл повреждён)";
    }
    if (!stepper.Skipped().empty()) {
        caption += " (пропущено:";
        for (const std::string& name : stepper.Skipped()) {
            caption += " " + name;
        }
        caption += ")";
    }
    return QString::fromStdString(caption);
}

void TMainForm::SaveFieldClick() {
    TFrameSafe<QFileDialog> dialog(this);
    dialog.setNameFilter(kFilter);
    dialog.setDefaultSuffix(QStringLiteral("vrlpano"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    // Qt carries no exception through its signals and slots: a failed save gets the toolkit's
    // default error report here, and the program goes on.
    try {
        Logic->SavePanoramaVrlpano(dialog.selectedFiles().first().toStdString());
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

void TMainForm::SaveViewFieldClick() {
    TFrameSafe<QFileDialog> dialog(this, QStringLiteral("Сохранить вид"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString png = QStringLiteral("PNG (*.png)"), jpeg = QStringLiteral("JPEG (*.jpg *.jpeg)");
    dialog.setNameFilters({png, jpeg});
    // A name typed without an extension gets the chosen entry's; the proposed name is a JPEG's.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, png](const QString& filter) {
        dialog.setDefaultSuffix(filter == png ? QStringLiteral("png") : QStringLiteral("jpg"));
    });
    dialog.selectNameFilter(jpeg);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    const QString name = ProposedViewName(panoName, View.Projections().Shown());
    if (const std::string& shown = Logic->OpenFileName(); !shown.empty()) {
        dialog.selectFile(
            QDir(QFileInfo(QString::fromStdString(shown)).absolutePath()).filePath(name));
    } else {
        dialog.selectFile(name);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const std::string fileName = dialog.selectedFiles().first().toStdString();
    // The frame must have the drawing area's size even when the renderer's resize is still
    // waiting for its tick.
    if (resizeTick >= 0) {
        ResizeRenderer();
    }
    // The view drawn once more, aside from the window: the pixels a headless render of the same
    // view and size gives.
    const std::optional<Bitmap> frame = Logic->DrawAndRead(View.CurrentFrame());
    std::string reason;
    if (!frame) {
        reason = Logic->HasPanorama() ? "кадр не удалось прочитать" : "панорама не показана";
    } else if (!ImageFormatOf(fileName)) {
        reason = "сохраняются только файлы .png, .jpg и .jpeg";
    } else if (const std::optional<ImageWriteFailure> failure =
                   WriteImage(*frame, fileName, kSavedViewQuality)) {
        reason = failure->error ? SystemErrorReason(failure->error)
                                : std::string("кадр не удалось закодировать в ") +
                                      ImageFormatName(*ImageFormatOf(fileName));
    }
    if (!reason.empty()) {
        // The default error report, as for "Сохранить как...": the program goes on.
        ShowException(std::runtime_error(SaveFailureText(fileName, reason)));
        return;
    }
    Trace("saved view %s", fileName.c_str());
}

void TMainForm::ControlsFieldClick() {
    if (!controlsWindow) {
        auto* window = new TFrameSafe<QDialog>(this);
        window->setWindowTitle(QStringLiteral("Управление"));
        auto* rows = new QFormLayout;
        for (const ControlRow& row : kControls) {
            if (row.does) {
                rows->addRow(QString::fromUtf8(row.what), new QLabel(QString::fromUtf8(row.does)));
            } else {
                rows->addRow(Heading(QString::fromUtf8(row.what)));
            }
        }
        // The menu's items with keys, under the keys the menu shows.
        rows->addRow(Heading(QStringLiteral("Меню")));
        for (const QMenu* menu : {FileField, ViewField, HelpField}) {
            for (const QAction* item : menu->actions()) {
                if (!item->shortcut().isEmpty()) {
                    rows->addRow(item->shortcut().toString(QKeySequence::NativeText),
                                 new QLabel(menu->title() + QStringLiteral(" → ") + item->text()));
                }
            }
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
        auto* layout = new QVBoxLayout(window);
        layout->addLayout(rows);
        layout->addWidget(buttons);
        controlsWindow = window;
    }
    controlsWindow->show();
    controlsWindow->raise();
    controlsWindow->activateWindow();
}

void TMainForm::AboutFieldClick() {
    TFrameSafe<QMessageBox> box(
        QMessageBox::NoIcon, QStringLiteral("О программе"),
        QStringLiteral("vrlpano %1\n\nПросмотр сферических панорам: контейнеров .vrlpano и "
                       "фотографий 360°.\n\nЛицензия: GNU GPL версии 3 или более поздней "
                       "(GPL-3.0-or-later).")
            .arg(QStringLiteral(VRLPANO_VERSION)),
        QMessageBox::Ok, this);
    box.exec();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // A local file, as a file manager drags one; what it holds is judged once it is dropped.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return;
    }
    event->acceptProposedAction();
    Trace("drop");
    OpenPanorama(urls.first().toLocalFile().toStdString());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == drawArea) {
        switch (event->type()) {
        case QEvent::Resize:
            FormResize();
            return false;
        // A Wayland compositor may give the pointer to the main window's surface instead of the
        // drawing surface above it (sway does): the mouse then reaches the drawing window's
        // container, and counts as the drawing window's. On X it always reaches the window.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            break;
        default:
            return false;
        }
    }
    switch (event->type()) {
    case QEvent::Expose:
        FormPaint();
        break;
    case QEvent::MouseButtonPress:
        FormMouseDown();
        break;
    case QEvent::MouseButtonRelease:
        FormMouseUp();
        break;
    case QEvent::MouseButtonDblClick:
        // Qt reports a double-click as press, release, double-click, release: the double-click
        // stands for the second press. A left one toggles full screen and starts no turn;
        // the other buttons start a drag like any press.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            FormDblClick();
        }
        FormMouseDown();
        break;
    case QEvent::Wheel: {
        // One step per event by the sign of its vertical turn; events without one (horizontal
        // scrolling, the begin and end of a scroll phase) are no steps.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0) {
            FormMouseWheel(delta);
        }
        break;
    }
    case QEvent::KeyPress:
        FormKeyDown(static_cast<QKeyEvent*>(event)->key());
        break;
    case QEvent::KeyRelease:
        // A held key repeats as release and press pairs; only the last release lets it go.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            FormKeyUp(static_cast<QKeyEvent*>(event)->key());
        }
        break;
    default:
        break;
    }
    return false;
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key());
    QMainWindow::keyPressEvent(event);
}

void TMainForm::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {
        FormKeyUp(event->key());
    }
    QMainWindow::keyReleaseEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    ExitFieldClick();
    event->accept();
}
