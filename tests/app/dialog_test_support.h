// Helpers for the app tests that drive modal windows: run a step once a window has become
// the active one, from inside its own modal loop, without waiting on a clock.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kv::test {

// Runs `step` from the event loop as soon as `window` is the active window (a modal
// window is activated by the event loop after it is shown). Gives up with a test failure
// after many event-loop passes; a window never activated is then closed, so the modal loop
// under test ends.
inline void whenActive(QWidget* window, std::function<void()> step, int passesLeft = 20000) {
    QPointer<QWidget> target(window);
    QTimer::singleShot(0, [target, step = std::move(step), passesLeft]() mutable {
        if (target == nullptr) {
            ADD_FAILURE() << "the window went away before it became active";
            return;
        }
        if (QApplication::activeWindow() == target.data()) {
            step();
        } else if (passesLeft > 0) {
            whenActive(target.data(), std::move(step), passesLeft - 1);
        } else {
            ADD_FAILURE() << "the window never became active";
            target->close();
        }
    });
}

// Runs `step` with the active modal window once one is shown and active (a window that
// the code under test creates itself, such as a message box). Gives up like whenActive.
inline void whenModalActive(std::function<void(QWidget*)> step, int passesLeft = 20000) {
    QTimer::singleShot(0, [step = std::move(step), passesLeft]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && QApplication::activeWindow() == modal) {
            step(modal);
        } else if (passesLeft > 0) {
            whenModalActive(std::move(step), passesLeft - 1);
        } else {
            ADD_FAILURE() << "no modal window became active";
            if (modal != nullptr) modal->close();
        }
    });
}

} // namespace kv::test
