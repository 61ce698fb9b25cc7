// A picture control: shows one picture, stretched to the control's size, and reports
// clicks. Used for the main window's backgrounds, the field backgrounds and the parts of
// the position bar.
#pragma once

#include <QImage>
#include <QWidget>

namespace kv {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Draws the picture only in the rows top .. top + height - 1 and leaves the rest of the
    // control transparent, so a thin picture can have a taller click area. A height below
    // 1 draws over the whole control (the default).
    void setDrawnBand(int top, int height);

signals:
    void clicked();
    void mousePressed(Qt::MouseButton button, QPoint pos);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage m_picture;
    int m_bandTop = 0;
    int m_bandHeight = 0;
};

} // namespace kv
