// The main window: menu with its keys, 20 ms frame loop, full-screen toggle, mouse/wheel and
// keyboard navigation, the help on them.
#pragma once

#include "app/FolderStepper.h"
#include "camera/MathUnit.h"
#include "camera/ViewState.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QDialog;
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
    // "Сохранить вид...": the view as shown, written as a PNG or a JPEG of the drawing area's pixel
    // size; the dialog proposes NAME-PROJECTION.jpg beside the shown file.
    void SaveViewFieldClick();
    void ExitFieldClick();

    // Read-only views of the state, for tests and diagnostics.
    const TCamera& camera() const { return View.Camera(); }
    bool isMouseDown() const { return mouseDown; }
    bool isInvalidated() const { return invalidate; }
    int zoomStep() const { return View.Zoom(); }
    int resizeCounter() const { return resizeTick; }
    bool isFullScreenMode() const { return FullScreenMode; }
    const std::string& panoramaName() const { return panoName; }
    const view::ProjectionSwitch& projections() const { return View.Projections(); }
    // The photo's horizon as levelled, and whether a drag levels it now instead of turning.
    const view::HorizonPose& horizon() const { return View.Horizon(); }
    bool isLevelling() const { return View.Levelling(); }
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
    // The frame tick's parts, in its order: the back buffer following the drawing area's size
    // and pixel ratio; the cursor's move since the last tick (a drag's turn); a projection
    // switch's step; the frame drawn; a photo's own faces taking its preview's place.
    void FollowResize();
    void FollowCursor();
    void StepProjectionSwitch();
    void DrawFrame();
    void SharpenWhenDue();
    void RotateByMouse(std::int32_t dx, std::int32_t dy);
    void RotateByKeys();
    void ShowStartView();
    // Full screen and back ("Полный экран", F11, a double-click); the item's check follows.
    void ToggleFullScreen();
    // "Справка": "Управление" (F1), a window beside the panorama listing every key and mouse
    // action, shown again and raised when it is open; "О программе", a box naming the program,
    // its version and its licence.
    void ControlsFieldClick();
    void AboutFieldClick();
    // PageDown (+1) and PageUp (-1): the next or previous panorama of the shown file's folder.
    void StepThroughFolder(int direction);
    // Shows the file a step arrived at, or the names it skipped when it found nothing to show.
    void ShowStep(FolderStepper::Progress progress);
    // After a panorama from a file is shown: its name, its start view and a frame.
    void PanoramaShown(const std::string& fileName);
    // A panorama shown although damaged (TLogic::Damage) gets one line on stderr naming the file
    // and the damage; the caption notes it while it is shown.
    void ReportDamage(const std::string& fileName) const;
    QString Caption() const;
    // Sets the caption when it has changed.
    void ShowCaption();
    // The view's viewport is the client area as it is now.
    void UpdatePerspective();
    // "Вид": a projection chosen, the next one (P), the little planet and back (L).
    void ChooseProjection(view::Projection projection);
    void CycleProjection();
    void ToggleLittlePlanet();
    // The menu's checks follow the projection shown.
    void ShowProjectionInMenu();
    // "Выровнять горизонт": a drag and the arrows level the photo's horizon instead of turning.
    void SetLevelling(bool on);
    // "Записать вид в фото": the view shown becomes the photo's start view and its levelled
    // horizon its pose, once the user agrees; only the metadata of the file changes. The photo is
    // then shown anew from what was written.
    void WriteViewFieldClick();
    // A panorama shown anew: no correction, no levelling, the item only for a photo.
    void ForgetHorizon();
    void ResizeRenderer();
    void SetClientSize(int width, int height);
    void StopFrameWork();

    QMenu* FileField = nullptr;
    QAction* OpenField = nullptr;
    QAction* N2 = nullptr; // "Сохранить как...", under the name the form designer gave it
    QAction* SaveViewField = nullptr;
    QAction* ExitField = nullptr;
    QMenu* ViewField = nullptr;
    std::array<QAction*, view::kProjections.size()> ProjectionFields{};
    QAction* NextProjectionField = nullptr;
    QAction* LittlePlanetField = nullptr;
    QAction* LevelField = nullptr;
    QAction* WriteViewField = nullptr;
    QAction* FullScreenField = nullptr;
    QMenu* HelpField = nullptr;
    QAction* ControlsField = nullptr;
    QAction* AboutField = nullptr;
    QPointer<QDialog> controlsWindow; // "Управление", made when first asked for
    QTimer SystemTimer;
    QWindow* drawWindow = nullptr; // native drawing surface, owned by drawArea
    QWidget* drawArea = nullptr;   // its container, the client area below the menu bar

    view::ViewState View; // the camera, zoom, projection, horizon and levelling
    std::unique_ptr<TLogic> Logic;
    bool mouseDown = false;
    bool invalidate = false;
    QPoint mouse;
    TVector2u oldFormSize{};
    TVector2u oldFormPos{};
    bool FullScreenMode = false;
    bool dblClick = false;
    std::string panoName;
    std::int32_t resizeTick = 0;
    bool redrawAfterResize = false; // one frame more on the tick after a resize's frame
    double pixelRatio = 1;          // the drawing window's, as the back buffer was last sized
    unsigned heldArrows = 0;        // arrow keys held down, one bit each (see RotateByKeys)
    FolderStepper stepper;
    int frames = 0;
};
