// Modal dialogs answered by a test: a window handler that opens one is run to its end while each
// dialog that comes up is handed to the test, which closes it with Close.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace testsupport {

// Closes a dialog through `slot` ("accept", "reject"), once none of its frames is in flight.
//
// Qt 6.4's Wayland client (Debian 12's) takes the compositor's answer to a frame on a thread of
// its own and destroys the frame's callback there without a lock; a window hidden at that moment
// destroys it a second time and the process aborts (wl_proxy_unref's assertion). A test answers a
// dialog within milliseconds of its last paint, so it would meet that now and then: on Wayland
// the dialog is closed on the update request Qt delivers once the frame's answer has been taken,
// and before the dialog can paint again.
inline void Close(QWidget& dialog, const char* slot) {
    QWindow* window = dialog.windowHandle();
    if (!window || QGuiApplication::platformName() != QStringLiteral("wayland")) {
        QMetaObject::invokeMethod(&dialog, slot, Qt::QueuedConnection);
        return;
    }
    class OnUpdateRequest : public QObject {
      public:
        OnUpdateRequest(QWidget& dialog, const char* slot) : dialog_(&dialog), slot_(slot) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::UpdateRequest) {
                return QObject::eventFilter(watched, event);
            }
            watched->removeEventFilter(this);
            deleteLater();
            if (dialog_) {
                QMetaObject::invokeMethod(dialog_, slot_, Qt::DirectConnection);
            }
            return true;
        }

      private:
        QPointer<QWidget> dialog_;
        const char* slot_;
    };
    window->installEventFilter(new OnUpdateRequest(dialog, slot));
    window->requestUpdate();
}

// Runs `show`, which opens a modal dialog, and hands every modal widget that comes up to
// `handle` until `show` returns. Fails (and closes what is open) when that takes too long.
inline void WhileModal(const std::function<void()>& show,
                       const std::function<void(QWidget&)>& handle) {
    QElapsedTimer elapsed;
    elapsed.start();
    QWidget* handled = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && elapsed.elapsed() > 30000) {
            ADD_FAILURE() << "a dialog is still open after 30 s";
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        } else if (modal && modal != handled) {
            handled = modal;
            handle(*modal);
        } else if (!modal) {
            handled = nullptr;
        }
    });
    poll.start(10);
    show();
}

} // namespace testsupport
