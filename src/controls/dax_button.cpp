// The picture button: state handling and drawing. See dax_button.h for why the shown frame
// is explicit state.
#include "controls/dax_button.h"

#include "controls/dark_style.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace kv {

namespace {

constexpr int kFrameNormal = 0;
constexpr int kFrameHover = 1;
constexpr int kFramePressed = 2;
constexpr int kFrameDisabled = 3;

// The caption is one line: line breaks are shown as spaces rather than starting a second
// line below the button's centre.
QString oneLine(const QString& text) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

} // namespace

TDaxButton::TDaxButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Move events are reported while the pointer merely rests over the button, too.
    setMouseTracking(true);
    resize(105, 105);
    updateCaptionFont();
}

void TDaxButton::setPicture(const QImage& strip) {
    m_picture = strip;
    requestPaint();
}

const QImage& TDaxButton::Picture() const {
    return m_picture;
}

void TDaxButton::setMYText(const QString& t) {
    m_text = t;
    requestPaint();
}

QString TDaxButton::MYText() const {
    return m_text;
}

void TDaxButton::setMYTextColor(const QColor& c) {
    m_textColor = c;
    requestPaint();
}

QColor TDaxButton::MYTextColor() const {
    return m_textColor;
}

void TDaxButton::setMYTextSize(int px) {
    m_textSizePx = px;
    updateCaptionFont();
    requestPaint();
}

int TDaxButton::MYTextSize() const {
    return m_textSizePx;
}

void TDaxButton::setMYTextLeft_Space(int px) {
    m_textLeftSpacePx = px;
    requestPaint();
}

int TDaxButton::MYTextLeft_Space() const {
    return m_textLeftSpacePx;
}

void TDaxButton::setMYTextTop_Space(int px) {
    m_textTopSpacePx = px;
    requestPaint();
}

int TDaxButton::MYTextTop_Space() const {
    return m_textTopSpacePx;
}

int TDaxButton::shownFrame() const {
    return m_shownFrame;
}

void TDaxButton::requestPaint() {
    m_triggerFrame = -1;
    update();
}

void TDaxButton::drawFrameNow(int frame) {
    m_triggerFrame = frame;
    repaint();
    // A hidden or unexposed button paints nothing now; its next paint is a plain one.
    m_triggerFrame = -1;
}

// The caption size is the height of the text line (ascent plus descent), so pick the
// largest font pixel size whose line fits in it.
void TDaxButton::updateCaptionFont() {
    const int cellPx = std::max(1, m_textSizePx);
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setBold(true);
    int pixelSize = cellPx;
    font.setPixelSize(pixelSize);
    while (pixelSize > 1 && QFontMetrics(font).height() > cellPx) {
        --pixelSize;
        font.setPixelSize(pixelSize);
    }
    m_captionFont = font;
}

void TDaxButton::paintEvent(QPaintEvent*) {
    int frame = m_triggerFrame;
    if (frame < 0) frame = isEnabled() ? kFrameNormal : kFrameDisabled;
    m_shownFrame = frame;

    QPainter painter(this);
    const int frameWidth = m_picture.width() / 4;
    if (frameWidth > 0) {
        painter.drawImage(QPoint(0, 0), m_picture,
                          QRect(frame * frameWidth, 0, frameWidth, m_picture.height()));
    }
    if (!m_text.isEmpty()) {
        const QString line = oneLine(m_text);
        const QFontMetrics metrics(m_captionFont);
        const int textWidth = metrics.horizontalAdvance(line);
        const int textHeight = metrics.height();
        // Integer halves truncate toward zero, as the caption rule is stated.
        const int x = width() / 2 + m_textLeftSpacePx - textWidth / 2;
        const int y = height() / 2 + m_textTopSpacePx - textHeight / 2;
        painter.setFont(m_captionFont);
        // A disabled button's words fade into its face with it.
        painter.setPen(isEnabled() ? m_textColor : darkstyle::kMutedText);
        painter.drawText(QPoint(x, y + metrics.ascent()), line);
    }
    if (m_keyboardFocus && hasFocus()) {
        // The focus mark: a bright dotted outline just inside the button's edge.
        QPen pen(QColor(120, 170, 255), 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void TDaxButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (isEnabled() && !event->isAutoRepeat()) emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TDaxButton::focusInEvent(QFocusEvent* event) {
    // Only focus that came from the keyboard shows the mark and takes Space and Enter;
    // the focus a window hands its first control when it is activated does not.
    const Qt::FocusReason reason = event->reason();
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void TDaxButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void TDaxButton::enterEvent(QEnterEvent* event) {
    if (isEnabled()) drawFrameNow(kFrameHover);
    QWidget::enterEvent(event);
    emit mouseEnter();
}

void TDaxButton::leaveEvent(QEvent* event) {
    if (isEnabled()) drawFrameNow(kFrameNormal);
    QWidget::leaveEvent(event);
    emit mouseLeave();
}

void TDaxButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drawFrameNow(kFramePressed);
    emit mouseDown(event->button(), event->position().toPoint());
}

void TDaxButton::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const QPoint pos = event->position().toPoint();
    if (button == Qt::LeftButton) drawFrameNow(kFrameHover);
    // A click handler may close the window that owns this button and delete it.
    const QPointer<TDaxButton> alive(this);
    if (button == Qt::LeftButton && rect().contains(pos)) emit clicked();
    if (alive) emit mouseUp(button, pos);
}

void TDaxButton::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event->position().toPoint());
}

void TDaxButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) requestPaint();
    QWidget::changeEvent(event);
}

} // namespace kv
