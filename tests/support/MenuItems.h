// A window's menu items found by their text, as a user finds them.
#pragma once

#include <QAction>
#include <QString>
#include <QWidget>

namespace testsupport {

// The item of `window`'s menus whose text is `text`; nullptr when there is none.
inline QAction* MenuItem(const QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace testsupport
