/*
 * Paints one picture stretched over the control, or over a band of its rows, and turns mouse
 * events into signals; the setters store state and schedule the repaint that uses it.
 */
#include "controls/picture_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace kv {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void PictureBox::setDrawnBand(int top, int height) {
    m_bandTop = top;
    m_bandHeight = height;
    // The opaque attribute promises that every pixel gets painted, which a band does not do; Qt
    // must then draw what lies behind.
    setAttribute(Qt::WA_OpaquePaintEvent, height < 1);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect target = m_bandHeight > 0 ? QRect(0, m_bandTop, width(), m_bandHeight) : rect();
    if (m_picture.isNull()) {
        p.fillRect(target, Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_picture.size() != target.size());
    p.drawImage(target, m_picture);
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    emit mousePressed(e->button(), e->position().toPoint());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

} // namespace kv
