// The preview's paint box `Display`. Its owner composes each picture (letterbox, effect)
// and hands it over with present(); a paint request from the window system asks the owner
// to draw through paintRequested(). The widget never erases its background.
#pragma once

#include <QImage>
#include <QWidget>

#include "imaging/picture.h"

class QPainter;

namespace kv {

class DisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit DisplayWidget(QWidget* parent = nullptr);

    // Draws the composed picture (3 or 4 bytes per pixel) at (0, 0) at once: inside a
    // paint request with its painter, otherwise by an immediate repaint.
    void present(const Picture& composed);
    // The picture drawn last.
    const QImage& lastPresented() const { return m_last; }

signals:
    // The window system asks for a repaint; the handler calls present() (or not).
    void paintRequested();
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage m_last;
    QPainter* m_painter = nullptr;
    bool m_presenting = false;
};

} // namespace kv
