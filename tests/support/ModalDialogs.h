// Modal dialogs answered by a test: a window handler that opens one is run to its end while each
// dialog that comes up is handed to the test, which closes it with Close.
#pragma once

#include "app/FrameSafeDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace testsupport {

// Closes a dialog through `slot` ("accept", "reject") as the program closes its own: once none
// of its frames is in flight (see app/FrameSafeDialogs.h). Qt's own boxes (a file dialog's
// "file not found") are closed this way too.
// Queued, so that what the slot opens in turn is handed to the test as well.
inline void Close(QWidget& dialog, const char* slot) {
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, slot] {
            CloseAfterFrame(dialog, [target = QPointer<QWidget>(&dialog), slot] {
                if (target) {
                    QMetaObject::invokeMethod(target, slot, Qt::DirectConnection);
                }
            });
        },
        Qt::QueuedConnection);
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
