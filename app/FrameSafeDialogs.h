// Dialogs that close only once none of their frames is in flight.
//
// Debian 12's Qt Wayland client (Qt 6.4) takes the compositor's answer to a frame on a thread of
// its own and destroys the frame's callback there without a lock; a window hidden at that moment
// destroys it a second time and the process aborts in libwayland (wl_proxy_unref's assertion).
// A dialog closed just after it painted (a key typed, then Enter) meets that now and then. On
// Wayland its closing therefore waits for the update request Qt delivers once the frame's answer
// has been taken, and happens before the dialog can paint again; a compositor that answers no
// frame (one that does not show the dialog) gets the close a quarter of a second later anyway.
// Elsewhere a dialog closes at once.
#pragma once

#include <QWidget>

#include <functional>

// Runs `close`, which hides `dialog`, once no frame of the dialog is in flight. A second call
// while one waits adds nothing: the first close decides.
void CloseAfterFrame(QWidget& dialog, std::function<void()> close);

// A Qt dialog whose every way of closing (its buttons, Escape, the window's close button)
// goes through CloseAfterFrame.
template <class Dialog> class TFrameSafe final : public Dialog {
  public:
    using Dialog::Dialog;

    void done(int result) override {
        CloseAfterFrame(*this, [this, result] { Dialog::done(result); });
    }
};
