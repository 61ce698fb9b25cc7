// The anchoring rules the main window's panels are laid out by, in a 100 x 50 design panel:
// where a control goes when the panel is resized, and that a place the program gives a
// control (a dragged marker) is kept exactly at the size it was given at.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "kit/anchor_layout.h"

using namespace kv;

namespace {

// A control at {10, 5, 20, 10} in this panel leaves 70 to its right and 35 below it; the expected
// places in these tests follow from such margins.
constexpr QSize kDesign{100, 50};

// Each case goes from the design size to another size and back. A left-and-right stretch keeps
// both margins: 200 - 10 - 70 gives width 120, while at 50 the same sum is -30 and the width stops
// at 0.
TEST(AnchorLayout, EachAnchoringAtALargerAndASmallerPanel) {
    struct Case {
        const char* what;
        unsigned anchors;
        QRect design;
        QSize panel;
        QRect expected;
    } cases[] = {
        {"left and top stay", AnchorsDefault, {10, 5, 20, 10}, {200, 80}, {10, 5, 20, 10}},
        {"left and right stretch",
         AnchorLeft | AnchorTop | AnchorRight,
         {10, 5, 20, 10},
         {200, 80},
         {10, 5, 120, 10}},
        {"a stretch never goes below 0",
         AnchorLeft | AnchorTop | AnchorRight,
         {10, 5, 20, 10},
         {50, 50},
         {10, 5, 0, 10}},
        {"right only keeps its distance",
         AnchorTop | AnchorRight,
         {70, 5, 20, 10},
         {200, 80},
         {170, 5, 20, 10}},
        {"right only, smaller panel",
         AnchorTop | AnchorRight,
         {70, 5, 20, 10},
         {60, 50},
         {30, 5, 20, 10}},
        // Centre 50 of 100 stays at half the width: 100 of 200.
        {"neither side keeps the centre's fraction; bottom keeps its distance",
         AnchorBottom,
         {40, 5, 20, 10},
         {200, 80},
         {90, 35, 20, 10}},
        {"all four sides stretch both ways",
         AnchorLeft | AnchorTop | AnchorRight | AnchorBottom,
         {0, 0, 100, 50},
         {200, 80},
         {0, 0, 200, 80}},
    };
    for (const Case& c : cases) {
        // The panel is never resized itself: the layout works from the sizes passed to it. The
        // panel owns the control as its parent.
        QWidget panel;
        auto* w = new QWidget(&panel);
        AnchorLayout layout(kDesign);
        layout.add(w, c.design, c.anchors);
        // Adding a control already places it, before any apply.
        EXPECT_EQ(w->geometry(), c.design) << c.what;
        layout.apply(c.panel);
        EXPECT_EQ(w->geometry(), c.expected) << c.what;
        EXPECT_EQ(layout.placeFor(w, c.panel), c.expected) << c.what;
        // Going back must restore the design place even after a width was cut to 0, so places
        // cannot be derived from the control's current geometry.
        layout.apply(kDesign);
        EXPECT_EQ(w->geometry(), c.design) << c.what << ", back at the design size";
    }
}

TEST(AnchorLayout, APlaceGivenAtAnySizeIsKeptThere) {
    for (unsigned anchors :
         {unsigned(AnchorsDefault), unsigned(AnchorLeft | AnchorTop | AnchorRight),
          unsigned(AnchorTop | AnchorRight), unsigned(AnchorRight | AnchorBottom)}) {
        QWidget panel;
        auto* w = new QWidget(&panel);
        AnchorLayout layout(kDesign);
        layout.add(w, {10, 5, 20, 10}, anchors);
        const QSize now{180, 70};
        layout.apply(now);
        const QRect given(33, 12, 25, 10);
        // The rectangle is given in the coordinates of the 180 x 70 panel. Carried back to design
        // width 100, a stretched width of 25 becomes 25 - 80 = -55; cutting that to 0 would bring
        // it back as 80.
        layout.setDesignRect(w, given, now);
        layout.apply(now);
        EXPECT_EQ(w->geometry(), given) << anchors;
    }
}

TEST(AnchorLayout, TableRowsTakeTheControlsOwnSizeWhereAsked) {
    QWidget panel;
    auto* label = new QLabel("Start point: 00:00:00", &panel);
    label->adjustSize();
    // The size depends on the font, so it is measured here rather than written as numbers.
    const QSize own = label->size();
    auto* fixed = new QWidget(&panel);
    AnchorLayout layout(kDesign);
    layout.addAll({
        {label, 4, 6, kOwnSize, kOwnSize, AnchorTop | AnchorRight},
        {fixed, 1, 2, 30, kOwnSize},
    });
    EXPECT_EQ(label->geometry(), QRect(QPoint(4, 6), own));
    EXPECT_EQ(fixed->geometry(), QRect(1, 2, 30, fixed->height()));
    // Only the width grows, by 20: the right-anchored label moves from 4 to 24, and the row
    // without anchors stays.
    layout.apply({120, 50});
    EXPECT_EQ(label->geometry(), QRect(QPoint(24, 6), own));
    EXPECT_EQ(fixed->geometry().topLeft(), QPoint(1, 2));

    // Placing without a layout takes the four numbers directly, with no anchors involved.
    placeAll({{fixed, 7, 8, 9, 10}});
    EXPECT_EQ(fixed->geometry(), QRect(7, 8, 9, 10));
}

} // namespace
