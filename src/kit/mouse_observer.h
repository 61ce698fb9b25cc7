// Sees every mouse press, move and release of the UI thread, with its global position and
// the widget it is for, and passes each on unchanged. The range markers' dragging works
// through it, so a drag goes on whichever control the pointer is over.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

namespace kv {

enum class MouseAction { Press, Move, Release };

class MouseObserver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(MouseAction, Qt::MouseButton, QPoint global, QWidget*)>;
    explicit MouseObserver(QObject* parent = nullptr) : QObject(parent) {}
    ~MouseObserver() override { remove(); }

    // Installs the observer on the application; handler is called for every mouse event.
    void install(Handler handler);
    void remove();
    bool installed() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    bool m_installed = false;
};

} // namespace kv
