#include "app/FrameSafeDialogs.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

// How long a close waits for a compositor that answers no frame of the dialog.
constexpr int kFrameWaitMs = 250;

const char* const kWaitingName = "vrlpano-close-after-frame";

// Waits for the dialog window's next update request (or the time above), eats it so that the
// dialog does not paint again, and closes.
class TCloser final : public QObject {
  public:
    TCloser(QWidget& dialog, QWindow& window, std::function<void()> close)
        : QObject(&dialog), window_(&window), close_(std::move(close)) {
        setObjectName(QString::fromLatin1(kWaitingName));
        window.installEventFilter(this);
        QTimer::singleShot(kFrameWaitMs, this, [this] { Close(); });
        window.requestUpdate();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::UpdateRequest) {
            Close();
            return true;
        }
        return false;
    }

  private:
    void Close() {
        std::function<void()> close = std::exchange(close_, nullptr);
        if (!close) {
            return;
        }
        setObjectName(QString());
        if (window_) {
            window_->removeEventFilter(this);
        }
        deleteLater();
        close();
    }

    QPointer<QWindow> window_;
    std::function<void()> close_;
};

} // namespace

void CloseAfterFrame(QWidget& dialog, std::function<void()> close) {
    QWindow* window = dialog.windowHandle();
    if (!window || !window->isVisible() ||
        !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        close();
        return;
    }
    if (dialog.findChild<QObject*>(QString::fromLatin1(kWaitingName), Qt::FindDirectChildrenOnly)) {
        return;
    }
    new TCloser(dialog, *window, std::move(close));
}
