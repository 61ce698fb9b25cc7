#include "preview/display_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DisplayWidget::present(const Picture& composed) {
    if (composed.isNull()) return;
    const QImage::Format fmt =
        composed.bytesPerPixel() == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888;
    m_last = QImage(composed.data(), composed.width(), composed.height(),
                    static_cast<qsizetype>(composed.stride()), fmt)
                 .copy();
    if (m_painter) {
        m_painter->drawImage(0, 0, m_last);
        return;
    }
    m_presenting = true;
    repaint();
    m_presenting = false;
}

void DisplayWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_presenting) {
        // Draw what was shown last first, so a handler that draws nothing (frames are
        // advancing and the play loop draws) leaves no garbage behind.
        if (!m_last.isNull())
            p.drawImage(0, 0, m_last);
        else
            p.fillRect(rect(), Qt::black);
        m_painter = &p;
        emit paintRequested();
        m_painter = nullptr;
        return;
    }
    p.drawImage(0, 0, m_last);
}

void DisplayWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

} // namespace kv
