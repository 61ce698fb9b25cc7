// The picture button that nearly every button of the program is: its whole look comes from
// one strip of four state pictures (normal, hover, pressed, disabled), with an optional
// caption drawn over it at run time so a button can show a live value. Qt repaints whole
// widgets at any time, so the button keeps "which frame is shown" as explicit state: a
// plain paint request shows the normal (or disabled) frame, and only the mouse triggers
// show the hover and pressed frames.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace kv {

class TDaxButton : public QWidget {
    Q_OBJECT
public:
    // A 105 x 105 button without picture or caption; takes the keyboard focus by Tab only
    // (a click does not move the focus) and shows the hand cursor.
    explicit TDaxButton(QWidget* parent = nullptr);

    // The state strip: four frames of (width / 4) x height side by side, drawn unscaled at
    // the top left corner. The button does not resize itself to the strip.
    void setPicture(const QImage& strip);
    const QImage& Picture() const;

    // The caption, drawn on one line over the frame when not empty. Setting it repaints,
    // also when the text is the same as before.
    void setMYText(const QString& t);
    QString MYText() const;
    // Caption colour; default black. Setting it repaints.
    void setMYTextColor(const QColor& c);
    QColor MYTextColor() const;
    // Caption font height in pixels (the line's cell height, bold "Arial"); default 18.
    void setMYTextSize(int px);
    int MYTextSize() const;
    // Horizontal offset of the caption's centre from the button's centre, in pixels.
    void setMYTextLeft_Space(int px);
    int MYTextLeft_Space() const;
    // Vertical offset of the caption's centre from the button's centre, in pixels.
    void setMYTextTop_Space(int px);
    int MYTextTop_Space() const;

    // True while the button has the keyboard focus that Tab gave it; it then shows a focus
    // mark, and Space or Enter press it.
    bool keyboardFocused() const { return m_keyboardFocus; }

    // The strip frame (0 normal, 1 hover, 2 pressed, 3 disabled) that the last paint drew;
    // 0 before the first paint.
    int shownFrame() const;

signals:
    // The left button was pressed and released over the button.
    void clicked();
    // The pointer entered; raised after the button has drawn its hover frame.
    void mouseEnter();
    // The pointer left; raised after the button has drawn its normal frame.
    void mouseLeave();
    // Any mouse button went down over the button; pos in button coordinates.
    void mouseDown(Qt::MouseButton b, QPoint pos);
    // A mouse button that went down over the button came up; pos in button coordinates
    // (may lie outside the button).
    void mouseUp(Qt::MouseButton b, QPoint pos);
    // The pointer moved over the button (or while a button is held after a press on it).
    void mouseMoved(QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // A paint request from outside: the next paint shows frame 0, or 3 when disabled.
    void requestPaint();
    // A mouse trigger: draw this frame now, without waiting for the event loop.
    void drawFrameNow(int frame);
    void updateCaptionFont();

    QImage m_picture;
    QString m_text;
    QColor m_textColor = Qt::black;
    int m_textSizePx = 18;
    int m_textLeftSpacePx = 0;
    int m_textTopSpacePx = 0;
    QFont m_captionFont;

    // The frame the next paint draws when a mouse trigger asked for it; -1 for a plain
    // paint request.
    int m_triggerFrame = -1;
    int m_shownFrame = 0;
    bool m_keyboardFocus = false;
};

} // namespace kv
