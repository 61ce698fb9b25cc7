// Places child widgets of a panel from their design geometry and anchors when the panel
// is resized, the way the main window's controls are laid out: a control anchored left
// and right stretches, one anchored right only keeps its distance to the right edge, one
// anchored to neither side keeps its centre at the same fraction of the panel's width.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace kv {

enum Anchor : unsigned {
    AnchorLeft = 1,
    AnchorTop = 2,
    AnchorRight = 4,
    AnchorBottom = 8,
    AnchorsDefault = AnchorLeft | AnchorTop,
};

// One row of a layout table: a control's design place in its parent and the edges it keeps
// its distance to. A width or height of kOwnSize keeps the control's own (a label sized to
// its text).
struct ControlPlace {
    QWidget* control;
    int x, y, w, h;
    unsigned anchors = AnchorsDefault;
};
inline constexpr int kOwnSize = -1;

// The rectangle a row gives its control.
QRect designRectOf(const ControlPlace& row);
// Sets each control's geometry from its row, in order (a parent that is never resized).
void placeAll(std::initializer_list<ControlPlace> rows);

class AnchorLayout {
public:
    // designPanel: the panel's size at design time, against which places are given.
    explicit AnchorLayout(QSize designPanel) : m_design(designPanel) {}

    // Registers w at its design place with its anchors and places it for the design size.
    void add(QWidget* w, QRect designRect, unsigned anchors = AnchorsDefault);
    // Registers each row's control, in order.
    void addAll(std::initializer_list<ControlPlace> rows);
    // Changes the design place of a registered widget (moves made by the program, such as
    // markers dragged along the bar, keep their anchoring from the new place).
    void setDesignRect(QWidget* w, QRect designRect, QSize panelNow);
    // Places every registered widget for the panel's current size.
    void apply(QSize panel) const;
    // Where w goes for a panel of this size (the design rectangle when not registered).
    QRect placeFor(const QWidget* w, QSize panel) const;

private:
    struct Item {
        QPointer<QWidget> widget;
        QRect design;
        unsigned anchors;
    };
    static QRect place(const Item& item, QSize design, QSize panel);
    QSize m_design;
    std::vector<Item> m_items;
};

} // namespace kv
