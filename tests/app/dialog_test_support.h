// Helpers for the app tests that drive modal windows: run a step once a window has become
// the active one, from inside its own modal loop. They poll the event loop rather than
// wait on a clock; the clock only bounds how long they keep trying, so a fault that leaves
// a window open fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kv::test {

// How long the helpers keep looking for their window before giving up.
inline constexpr int kWindowWaitMs = 60000;

// Runs `step` from the event loop as soon as `window` is the active window (a modal
// window is activated by the event loop after it is shown). Gives up with a test failure
// once the deadline has passed; a window never activated is then closed, so the modal loop
// under test ends.
inline void whenActive(QWidget* window, std::function<void()> step,
                       QDeadlineTimer deadline = QDeadlineTimer(kWindowWaitMs)) {
    QPointer<QWidget> target(window);
    QTimer::singleShot(0, [target, step = std::move(step), deadline]() mutable {
        if (target == nullptr) {
            ADD_FAILURE() << "the window went away before it became active";
            return;
        }
        if (QApplication::activeWindow() == target.data()) {
            step();
        } else if (!deadline.hasExpired()) {
            whenActive(target.data(), std::move(step), deadline);
        } else {
            ADD_FAILURE() << "the window never became active";
            target->close();
        }
    });
}

// Runs `step` with the active modal window once one is shown and active (a window that
// the code under test creates itself, such as a message box). Gives up like whenActive.
inline void whenModalActive(std::function<void(QWidget*)> step,
                            QDeadlineTimer deadline = QDeadlineTimer(kWindowWaitMs)) {
    QTimer::singleShot(0, [step = std::move(step), deadline]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && QApplication::activeWindow() == modal) {
            step(modal);
        } else if (!deadline.hasExpired()) {
            whenModalActive(std::move(step), deadline);
        } else {
            ADD_FAILURE() << "no modal window became active";
            if (modal != nullptr) modal->close();
        }
    });
}

} // namespace kv::test
