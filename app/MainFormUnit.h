// The main window: menu, 20 ms frame loop, full-screen toggle, mouse/wheel and keyboard
// navigation.
#pragma once

#include "app/FileBaseName.h"
#include "app/FolderBrowser.h"
#include "camera/CameraUnit.h"
#include "camera/MathUnit.h"

#include <QMainWindow>
#include <QPoint>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class QWindow;
class TLogic;

class TMainForm : public QMainWindow {
    Q_OBJECT

  public:
    // Runs FormCreate; firstArgument is the program's first command-line argument, if any.
    explicit TMainForm(std::optional<std::string> firstArgument);
    ~TMainForm() override;

    // Window events, as the toolkit delivers them (public so that the frame loop and the
    // navigation can be driven by tests through the same entry points).
    void FormPaint();
    void FormKeyDown(int key);
    void FormKeyUp(int key);
    void FormDblClick();
    void FormMouseDown();
    void FormMouseUp();
    void FormMouseWheel(int wheelDelta);
    void FormResize();
    void SystemTimerTimer();
    void OpenFieldClick();
    // Shows the container or photo file, as "Открыть..." does once a file is chosen.
    void OpenPanorama(const std::string& fileName);
    void SaveFieldClick();
    // "Сохранить вид...": the view as shown, written as a PNG of the drawing area's pixel size.
    void SaveViewFieldClick();
    void ExitFieldClick();

    // Read-only views of the state, for tests and diagnostics.
    const TCamera& camera() const { return *Camera; }
    bool isMouseDown() const { return mouseDown; }
    bool isInvalidated() const { return invalidate; }
    int zoomStep() const { return zoom; }
    int resizeCounter() const { return resizeTick; }
    bool isFullScreenMode() const { return FullScreenMode; }
    const std::string& panoramaName() const { return panoName; }
    QSize clientSize() const;
    int framesDrawn() const { return frames; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void FormCreate(std::optional<std::string> firstArgument);
    void FormDestroy();
    void RotateByMouse(std::int32_t dx, std::int32_t dy);
    void RotateByKeys();
    void ShowStartView();
    void ToggleFullScreen();
    // PageDown (+1) and PageUp (-1): the next or previous panorama of the shown file's folder.
    void StepThroughFolder(int direction);
    // Shows the step's file once it is read, or skips it for the next when it cannot be shown.
    void FinishStep();
    // After a panorama from a file is shown: its name, a frame, and the next file read ahead.
    void PanoramaShown(const std::string& fileName, int direction);
    void ReadAhead(int direction);
    QString Caption() const;
    // Sets the caption when it has changed.
    void ShowCaption();
    void UpdatePerspective();
    void ResizeRenderer();
    void SetClientSize(int width, int height);
    void StopFrameWork();

    QMenu* FileField = nullptr;
    QAction* OpenField = nullptr;
    QAction* N2 = nullptr; // "Сохранить как...", under the name the form designer gave it
    QAction* SaveViewField = nullptr;
    QAction* ExitField = nullptr;
    QTimer SystemTimer;
    QWindow* drawWindow = nullptr; // native drawing surface, owned by drawArea
    QWidget* drawArea = nullptr;   // its container, the client area below the menu bar

    std::unique_ptr<TCamera> Camera;
    std::unique_ptr<TLogic> Logic;
    bool mouseDown = false;
    bool invalidate = false;
    QPoint mouse;
    std::int32_t zoom = 0;
    TVector2u oldFormSize{};
    TVector2u oldFormPos{};
    bool FullScreenMode = false;
    bool dblClick = false;
    std::string panoName;
    std::int32_t resizeTick = 0;
    bool redrawAfterResize = false; // one frame more on the tick after a resize's frame
    double pixelRatio = 1;          // the drawing window's, as the back buffer was last sized
    unsigned heldArrows = 0;        // arrow keys held down, one bit each (see RotateByKeys)
    PanoramaLoader ahead;           // the neighbour read ahead, or the file a step waits for
    std::optional<std::filesystem::path> stepTarget; // the file a step waits for
    std::vector<std::filesystem::path> stepTried;    // files the step found unfit
    int stepDirection = 1;
    std::optional<int> aheadDue = 1;     // the direction to read ahead in once the panorama is up
    std::vector<std::string> skipped;    // their names, for the caption
    std::filesystem::path aheadReported; // the last file traced as read ahead
    int frames = 0;
};
