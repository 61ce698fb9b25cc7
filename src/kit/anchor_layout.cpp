/*
 * Keeps child widgets in place while their panel changes size. Each registered widget is stored
 * with its rectangle at the design size and its anchors, and place() derives the current rectangle
 * from those alone, so repeated resizes add up no rounding error. setDesignRect() works the other
 * way, turning a current rectangle back into a stored one.
 */
#include "kit/anchor_layout.h"

namespace kv {

QRect designRectOf(const ControlPlace& row) {
    const QSize own = row.control->size();
    return QRect(row.x, row.y, row.w == kOwnSize ? own.width() : row.w,
                 row.h == kOwnSize ? own.height() : row.h);
}

void placeAll(std::initializer_list<ControlPlace> rows) {
    for (const ControlPlace& row : rows)
        row.control->setGeometry(designRectOf(row));
}

void AnchorLayout::addAll(std::initializer_list<ControlPlace> rows) {
    for (const ControlPlace& row : rows)
        add(row.control, designRectOf(row), row.anchors);
}

void AnchorLayout::add(QWidget* w, QRect designRect, unsigned anchors) {
    m_items.push_back({w, designRect, anchors});
    w->setGeometry(designRect);
}

void AnchorLayout::setDesignRect(QWidget* w, QRect designRect, QSize panelNow) {
    // Store the rectangle as it would have been at design size, so apply() gives back
    // exactly designRect for the panel's current size.
    for (auto& item : m_items) {
        if (item.widget != w) continue;
        // For a design width of 400 and a panel now 500 wide, dw is 100: a widget anchored left
        // and right and 200 wide now is stored as 100 wide, and place() adds the 100 back.
        const int dw = panelNow.width() - m_design.width();
        const int dh = panelNow.height() - m_design.height();
        QRect r = designRect;
        if ((item.anchors & AnchorRight) && (item.anchors & AnchorLeft))
            r.setWidth(r.width() - dw);
        else if (item.anchors & AnchorRight)
            r.moveLeft(r.left() - dw);
        if ((item.anchors & AnchorBottom) && (item.anchors & AnchorTop))
            r.setHeight(r.height() - dh);
        else if (item.anchors & AnchorBottom)
            r.moveTop(r.top() - dh);
        item.design = r;
        w->setGeometry(designRect);
        return;
    }
}

QRect AnchorLayout::place(const Item& item, QSize design, QSize panel) {
    QRect r = item.design;
    const int dw = panel.width() - design.width();
    const int dh = panel.height() - design.height();
    const bool left = item.anchors & AnchorLeft, right = item.anchors & AnchorRight;
    const bool top = item.anchors & AnchorTop, bottom = item.anchors & AnchorBottom;
    if (left && right) {
        // A panel much smaller than its design would give a negative width, so it stops at 0.
        r.setWidth(std::max(0, r.width() + dw));
    } else if (right) {
        r.moveLeft(r.left() + dw);
    } else if (!left && design.width() > 0) {
        // Neither side: the centre keeps its fraction of the width.
        const double centre = (r.left() + r.width() / 2.0) * panel.width() / design.width();
        // With a design width of 400 and a panel of 600, a widget at 100 and 50 wide has its
        // centre moved from 125 to 187.5, so its left becomes 162.
        r.moveLeft(static_cast<int>(centre - r.width() / 2.0));
    }
    // Without a bottom anchor the design top and height stay as they are; there is no centring in
    // this direction.
    if (top && bottom) {
        r.setHeight(std::max(0, r.height() + dh));
    } else if (bottom) {
        r.moveTop(r.top() + dh);
    }
    return r;
}

void AnchorLayout::apply(QSize panel) const {
    for (const auto& item : m_items)
        if (item.widget) item.widget->setGeometry(place(item, m_design, panel));
}

QRect AnchorLayout::placeFor(const QWidget* w, QSize panel) const {
    for (const auto& item : m_items)
        if (item.widget == w) return place(item, m_design, panel);
    // An unregistered widget has no stored place, so its current geometry is returned; w must not
    // be null here.
    return w->geometry();
}

} // namespace kv
