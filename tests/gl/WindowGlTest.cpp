// The window form of the device: a QWindow with its own QOpenGLContext on a real X server (an
// Xvfb this test starts for itself), frames taken from the window as the X server holds them.
#include "render/LogicUnit.h"

#include "camera/CameraUnit.h"
#include "tests/gl/PanoramaFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <csignal>
#include <numbers>
#include <poll.h>
#include <sys/wait.h>

namespace {

using namespace rendertest;
using testsupport::ScratchDir;

// An X server of our own on a free display number, for the life of the object.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Processes events until `done` holds; false after the timeout.
template <typename F> bool WaitFor(F done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QGuiApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TMatr4 CameraInverse(float heading, float tilt, TVector2u size) {
    TCamera camera({0, 0, 0}, heading, tilt);
    camera.SetPerspective(size, float(std::numbers::pi / 3), 0.01f, 10.0f);
    camera.ComputeMatrices();
    return camera.invMatr;
}

// What the X server shows in the window, compared with the reference where level 0 applies.
void ExpectWindowShows(QWindow& window, const TestPanorama& pano, const TMatr4& m) {
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    const int w = window.width(), h = window.height();
    ASSERT_EQ(shot.width(), w);
    ASSERT_EQ(shot.height(), h);
    const Comparison c = Compare(shot, pano, m);
    EXPECT_LE(c.maxError, 2.0) << "worst at " << c.worstI << "," << c.worstJ;
    EXPECT_GT(c.compared, w * h / 4);
}

} // namespace

TEST(WindowDevice, DrawsIntoTheWindowAndFollowsItsSize) {
    ScratchDir dir;
    const TestPanorama pano(16, 20);
    pano.WriteContainer("pano.vrlpano");
    // As the main window does: an OpenGL surface, created before the renderer and shown after.
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(96, 72);
    window.create();
    TLogic logic(&window, {640, 480}, "pano.vrlpano");
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isExposed(); }));

    const TMatr4 m = CameraInverse(30, 10, {96, 72});
    logic.Draw(m);
    ExpectWindowShows(window, pano, m);

    window.resize(120, 60);
    ASSERT_TRUE(WaitFor([&] { return window.width() == 120 && window.height() == 60; }));
    logic.Resize(120, 60);
    const TMatr4 wide = CameraInverse(300, -15, {120, 60});
    logic.Draw(wide);
    ExpectWindowShows(window, pano, wide);
}

// A frame drawn aside from a window has the offscreen device's pixels to the bit, at the
// window's size before and after a resize, and the window goes on showing what it showed.
TEST(WindowDevice, AFrameDrawnAsideIsTheOffscreenFrameToTheBit) {
    ScratchDir dir;
    const TestPanorama pano(64, 20);
    pano.WriteContainer("pano.vrlpano");
    struct Row {
        float heading, tilt;
        std::uint32_t w, h;
    };
    const Row rows[] = {{200, -20, 160, 120}, {75, 35, 120, 150}};
    // The offscreen frames first: an EGL device cannot be made beside a window's context.
    std::vector<Bitmap> expected;
    for (const Row& row : rows) {
        TLogic offscreen(gfx::OffscreenTarget{row.w, row.h}, {640, 480}, "pano.vrlpano");
        const std::optional<Bitmap> frame =
            offscreen.DrawAndRead(CameraInverse(row.heading, row.tilt, {row.w, row.h}));
        ASSERT_TRUE(frame);
        expected.push_back(*frame);
    }

    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(160, 120);
    window.create();
    TLogic logic(&window, {640, 480}, "pano.vrlpano");
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isExposed(); }));
    const TMatr4 shown = CameraInverse(30, 10, {160, 120});
    logic.Draw(shown);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        if (window.width() != static_cast<int>(row.w)) {
            window.resize(static_cast<int>(row.w), static_cast<int>(row.h));
            ASSERT_TRUE(WaitFor([&] { return window.width() == static_cast<int>(row.w); }));
            logic.Resize(row.w, row.h);
        }
        const std::optional<Bitmap> aside =
            logic.DrawAndRead(CameraInverse(row.heading, row.tilt, {row.w, row.h}));
        ASSERT_TRUE(aside);
        EXPECT_EQ(aside->width, row.w);
        EXPECT_EQ(aside->height, row.h);
        EXPECT_TRUE(aside->pixels == expected[i].pixels) << "heading " << row.heading;
    }
    window.resize(160, 120);
    ASSERT_TRUE(WaitFor([&] { return window.width() == 160; }));
    logic.Resize(160, 120);
    logic.Draw(shown);
    static_cast<void>(logic.DrawAndRead(CameraInverse(200, -20, {160, 120})));
    ExpectWindowShows(window, pano, shown);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Xvfb xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
