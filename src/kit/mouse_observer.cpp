#include "kit/mouse_observer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace kv {

void MouseObserver::install(Handler handler) {
    m_handler = std::move(handler);
    if (!m_installed && qApp) {
        qApp->installEventFilter(this);
        m_installed = true;
    }
}

void MouseObserver::remove() {
    if (m_installed && qApp) qApp->removeEventFilter(this);
    m_installed = false;
    m_handler = nullptr;
}

bool MouseObserver::eventFilter(QObject* watched, QEvent* event) {
    if (!m_handler || !watched->isWidgetType()) return false;
    MouseAction action;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        action = MouseAction::Press;
        break;
    case QEvent::MouseMove:
        action = MouseAction::Move;
        break;
    case QEvent::MouseButtonRelease:
        action = MouseAction::Release;
        break;
    default:
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    m_handler(action, me->button(), me->globalPosition().toPoint(), static_cast<QWidget*>(watched));
    return false;
}

} // namespace kv
