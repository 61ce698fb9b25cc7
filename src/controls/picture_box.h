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

signals:
    void clicked();
    void mousePressed(Qt::MouseButton button, QPoint pos);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage m_picture;
};

} // namespace kv
