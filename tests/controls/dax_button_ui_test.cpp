// The picture button: which strip frame each trigger shows, where the caption lands, and
// the shape of the artwork strips the buttons are given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "controls/artwork.h"
#include "controls/dax_button.h"

namespace kv {
namespace {

const QColor kFrameColors[4] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200),
                                QColor(128, 128, 128)};

// A strip whose four frames are solid, distinct colours.
QImage colourStrip(QSize frameSize) {
    QImage strip(frameSize.width() * 4, frameSize.height(), QImage::Format_RGB32);
    for (int k = 0; k < 4; ++k) {
        for (int y = 0; y < strip.height(); ++y) {
            for (int x = 0; x < frameSize.width(); ++x) {
                strip.setPixel(k * frameSize.width() + x, y, kFrameColors[k].rgb());
            }
        }
    }
    return strip;
}

void sendEnter(TDaxButton& button) {
    const QPointF local(5, 5);
    QEnterEvent event(local, local, button.mapToGlobal(local));
    QApplication::sendEvent(&button, &event);
}

void sendLeave(TDaxButton& button) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&button, &event);
}

// Lets queued paint requests run.
void flushPaints() {
    QCoreApplication::processEvents();
}

// A shown window holding one button with a four-colour strip.
class DaxButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 120);
        m_button = new TDaxButton(m_window.get());
        m_button->setGeometry(10, 10, 40, 30);
        m_button->setPicture(colourStrip(QSize(40, 30)));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        flushPaints();
    }

    std::unique_ptr<QWidget> m_window;
    TDaxButton* m_button = nullptr;
};

TEST_F(DaxButtonTest, DefaultsAndTabFocusOnly) {
    TDaxButton plain;
    EXPECT_EQ(plain.size(), QSize(105, 105));
    EXPECT_EQ(plain.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(plain.MYTextColor(), QColor(Qt::black));
    EXPECT_EQ(plain.MYTextSize(), 18);
    EXPECT_EQ(plain.MYTextLeft_Space(), 0);
    EXPECT_EQ(plain.MYTextTop_Space(), 0);
    EXPECT_TRUE(plain.MYText().isEmpty());
}

// The trigger table: each step and the frame the button shows after it.
TEST_F(DaxButtonTest, MouseTriggersAndPaintRequestsShowTheirFrames) {
    QSignalSpy clicks(m_button, &TDaxButton::clicked);
    struct Step {
        const char* what;
        std::function<void()> act;
        int frame;
    };
    const QPoint inside(20, 15);
    const std::vector<Step> steps = {
        {"first paint", [] {}, 0},
        {"enter", [&] { sendEnter(*m_button); }, 1},
        {"left down", [&] { QTest::mousePress(m_button, Qt::LeftButton, {}, inside); }, 2},
        {"left up", [&] { QTest::mouseRelease(m_button, Qt::LeftButton, {}, inside); }, 1},
        {"leave", [&] { sendLeave(*m_button); }, 0},
        {"enter again", [&] { sendEnter(*m_button); }, 1},
        // A repaint while the pointer rests on the button shows the normal frame.
        {"plain update",
         [&] {
             m_button->update();
             flushPaints();
         },
         0},
        {"right down shows no pressed frame",
         [&] { QTest::mousePress(m_button, Qt::RightButton, {}, inside); }, 0},
        {"right up", [&] { QTest::mouseRelease(m_button, Qt::RightButton, {}, inside); }, 0},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(m_button->shownFrame(), step.frame) << step.what;
    }
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DaxButtonTest, DisablingAHoveredButtonShowsDisabledFrameAndEnablingShowsNormal) {
    QSignalSpy enters(m_button, &TDaxButton::mouseEnter);
    QSignalSpy leaves(m_button, &TDaxButton::mouseLeave);
    sendEnter(*m_button);
    ASSERT_EQ(m_button->shownFrame(), 1);

    m_button->setEnabled(false);
    flushPaints();
    EXPECT_EQ(m_button->shownFrame(), 3);
    // A disabled button keeps its frame on enter and leave but still reports them.
    sendEnter(*m_button);
    EXPECT_EQ(m_button->shownFrame(), 3);
    sendLeave(*m_button);
    EXPECT_EQ(m_button->shownFrame(), 3);

    // The pointer is still over it: enabling shows the normal frame, not the hover one.
    sendEnter(*m_button);
    m_button->setEnabled(true);
    flushPaints();
    EXPECT_EQ(m_button->shownFrame(), 0);
    EXPECT_EQ(enters.count(), 3);
    EXPECT_EQ(leaves.count(), 1);

    // And the pixels drawn are those of the frame: the strip is cut at width / 4.
    m_button->setEnabled(false);
    const QImage disabled = m_button->grab().toImage();
    EXPECT_EQ(QColor(disabled.pixel(20, 15)), kFrameColors[3]);
    m_button->setEnabled(true);
    const QImage normal = m_button->grab().toImage();
    EXPECT_EQ(QColor(normal.pixel(0, 0)), kFrameColors[0]);
    EXPECT_EQ(QColor(normal.pixel(39, 29)), kFrameColors[0]);
}

TEST_F(DaxButtonTest, ReleaseOutsideKeepsHoverFrameWithoutClick) {
    QSignalSpy clicks(m_button, &TDaxButton::clicked);
    QSignalSpy downs(m_button, &TDaxButton::mouseDown);
    QSignalSpy ups(m_button, &TDaxButton::mouseUp);
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_EQ(m_button->shownFrame(), 1);
    EXPECT_EQ(clicks.count(), 0);
    ASSERT_EQ(downs.count(), 1);
    ASSERT_EQ(ups.count(), 1);
    EXPECT_EQ(downs.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(ups.at(0).at(1).toPoint(), QPoint(100, 5));
}

// Every caption property repaints, also when set to the value it already has; the repaint
// drops the hover frame.
TEST_F(DaxButtonTest, SettingAnyCaptionPropertyRepaints) {
    m_button->setMYText(QStringLiteral("None"));
    flushPaints();
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        {"same text", [&] { m_button->setMYText(QStringLiteral("None")); }},
        {"colour", [&] { m_button->setMYTextColor(Qt::black); }},
        {"size", [&] { m_button->setMYTextSize(18); }},
        {"left space", [&] { m_button->setMYTextLeft_Space(0); }},
        {"top space", [&] { m_button->setMYTextTop_Space(0); }},
    };
    for (const auto& [what, set] : setters) {
        sendEnter(*m_button);
        ASSERT_EQ(m_button->shownFrame(), 1) << what;
        set();
        flushPaints();
        EXPECT_EQ(m_button->shownFrame(), 0) << what;
    }
}

// A click handler that closes the window holding the button must not leave the button
// running on freed memory.
TEST_F(DaxButtonTest, ClickHandlerMayDeleteTheButton) {
    QPointer<TDaxButton> watched(m_button);
    QObject::connect(m_button, &TDaxButton::clicked, [this] { delete m_button; });
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(watched.isNull());
}

// ---- caption placement ----------------------------------------------------------------

// The bounding box of the pixels that differ from white.
QRect inkBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) != QColor(Qt::white)) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QImage captionShot(const QString& text, int sizePx, int leftPx, int topPx,
                   const QColor& color = Qt::black) {
    TDaxButton button;
    button.resize(160, 60);
    QImage strip(640, 60, QImage::Format_RGB32);
    strip.fill(Qt::white);
    button.setPicture(strip);
    button.setMYText(text);
    button.setMYTextSize(sizePx);
    button.setMYTextLeft_Space(leftPx);
    button.setMYTextTop_Space(topPx);
    button.setMYTextColor(color);
    return button.grab().toImage();
}

TEST(DaxButtonCaption, SettingButtonCaptionSitsCentredFivePixelsBelowTheMiddle) {
    const QImage shot = captionShot(QStringLiteral("None"), 23, 0, 5);
    const QRect ink = inkBox(shot);
    ASSERT_FALSE(ink.isNull());
    // Horizontally centred (glyph side bearings allow a pixel or two).
    EXPECT_NEAR(ink.left() + ink.width() / 2.0, 80.0, 2.0);
    // The 23-pixel line is centred at 30 + 5: its cell spans rows 24 to 46, and the capital
    // letters of "None" stand inside it, on the lower half's side of the button's middle.
    EXPECT_GE(ink.top(), 24);
    EXPECT_LE(ink.bottom(), 46);
    EXPECT_GT(ink.center().y(), 30);
    EXPECT_GE(ink.height(), 12);
    EXPECT_LE(ink.height(), 20);
    // Bold 23-pixel text for four letters is far wider than it is high.
    EXPECT_GT(ink.width(), 2 * ink.height());
}

TEST(DaxButtonCaption, OffsetsMoveTheCaptionByExactlyThatManyPixels) {
    const QRect base = inkBox(captionShot(QStringLiteral("None"), 23, 0, 0));
    ASSERT_FALSE(base.isNull());
    const struct { int left, top; } offsets[] = {{0, 5}, {7, 0}, {-12, -9}, {3, 14}};
    for (const auto& o : offsets) {
        const QRect moved = inkBox(captionShot(QStringLiteral("None"), 23, o.left, o.top));
        EXPECT_EQ(moved, base.translated(o.left, o.top)) << o.left << "," << o.top;
    }
}

TEST(DaxButtonCaption, DrawnInItsColourAndClippedToTheButton) {
    const QImage shot = captionShot(QStringLiteral("I"), 40, 0, 0, QColor(255, 0, 0));
    const QRect ink = inkBox(shot);
    ASSERT_FALSE(ink.isNull());
    // The stem of the "I" is solid caption colour.
    EXPECT_EQ(QColor(shot.pixel(ink.center())), QColor(255, 0, 0));
    // Pushed half off the right edge, only the part inside the button is drawn.
    const QImage clipped = captionShot(QStringLiteral("Black/White"), 23, 100, 0);
    const QRect clippedInk = inkBox(clipped);
    ASSERT_FALSE(clippedInk.isNull());
    EXPECT_EQ(clippedInk.right(), 159);
}

TEST(DaxButtonCaption, EmptyCaptionDrawsTheFrameOnly) {
    for (int size : {0, 18, 23, 200}) {
        EXPECT_TRUE(inkBox(captionShot(QString(), size, 0, 5)).isNull()) << size;
    }
}

// ---- artwork ------------------------------------------------------------------------

bool framesDiffer(const QImage& strip, int frameWidth, int a, int b) {
    const QImage first = strip.copy(a * frameWidth, 0, frameWidth, strip.height());
    const QImage second = strip.copy(b * frameWidth, 0, frameWidth, strip.height());
    return first != second;
}

void expectFourDistinctFrames(const QImage& strip, QSize buttonSize, const QString& what) {
    ASSERT_EQ(strip.size(), QSize(buttonSize.width() * 4, buttonSize.height()))
        << what.toStdString();
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            EXPECT_TRUE(framesDiffer(strip, buttonSize.width(), a, b))
                << what.toStdString() << " frames " << a << " and " << b;
        }
    }
}

TEST(Artwork, EveryButtonStripHasFourDistinctFramesOfTheButtonsSize) {
    const std::vector<std::pair<QString, QSize>> buttons = {
        {"OPEN_BUTTON", {62, 21}},     {"DaxButton4", {42, 31}},  {"DaxButton3", {42, 31}},
        {"RUN_BUTTON", {160, 60}},     {"cancel_run", {160, 60}}, {"DaxButton2", {160, 60}},
        {"DaxButton5", {160, 60}},     {"DaxButton6", {160, 60}}, {"DaxButton7", {160, 60}},
        {"DaxButton8", {23, 23}},      {"DaxButton1", {24, 21}},  {"PLAY_BUTTON", {49, 55}},
        {"PAUSE_BUTTON", {49, 55}},    {"STOP_BUTTON", {38, 55}}, {"PREV_BUTTON", {38, 55}},
        {"NEXT_BUTTON", {38, 55}},     {"CAP_BUTTON", {38, 55}},  {"ok_button", {95, 33}},
        {"yesall_button", {95, 33}},   {"no_button", {95, 33}},   {"cancel_button", {95, 33}},
        {"no such control", {30, 20}},
    };
    for (const auto& [name, size] : buttons) {
        expectFourDistinctFrames(artwork::strip(name, size), size, name);
    }
    EXPECT_TRUE(artwork::strip(QStringLiteral("RUN_BUTTON"), QSize(0, 60)).isNull());
}

TEST(Artwork, EffectStripsShowTheirSampleAndName) {
    const QImage sample = artwork::effectSample();
    ASSERT_FALSE(sample.isNull());
    EXPECT_GT(sample.width(), sample.height());
    const QSize size(192, 40);
    const QImage strip = artwork::effectStrip(sample, QStringLiteral("Invert"), size);
    expectFourDistinctFrames(strip, size, QStringLiteral("Invert"));
    // Different samples and different names give different buttons.
    EXPECT_NE(strip, artwork::effectStrip(sample, QStringLiteral("Blur"), size));
    QImage inverted = sample;
    inverted.invertPixels();
    EXPECT_NE(strip, artwork::effectStrip(inverted, QStringLiteral("Invert"), size));
}

TEST(Artwork, PicturesComeOpaqueAtTheRequestedSize) {
    const std::vector<std::pair<QString, QSize>> pictures = {
        {"Image7", {903, 34}},  {"Image8", {903, 189}},  {"Image1", {553, 21}},
        {"Image11", {753, 21}}, {"Image10", {8, 21}},    {"Image12", {8, 21}},
        {"Image9", {869, 2}},   {"Image_pro", {300, 2}}, {"work_image", {867, 4}},
        {"Image3", {10, 19}},   {"Image4", {10, 19}},    {"unknown", {5, 5}},
    };
    for (const auto& [name, size] : pictures) {
        const QImage image = artwork::picture(name, size);
        EXPECT_EQ(image.size(), size) << name.toStdString();
        EXPECT_FALSE(image.hasAlphaChannel()) << name.toStdString();
    }
    // The end marker is the start marker's mirror image.
    EXPECT_EQ(artwork::picture(QStringLiteral("Image4"), {10, 19}),
              artwork::picture(QStringLiteral("Image3"), {10, 19}).mirrored(true, false));
    // The field and the bar carry their exact colours.
    EXPECT_EQ(QColor(artwork::picture(QStringLiteral("Image11"), {4, 4}).pixel(2, 2)),
              QColor(42, 43, 48));
    EXPECT_EQ(QColor(artwork::picture(QStringLiteral("Image9"), {4, 2}).pixel(1, 1)),
              QColor(53, 53, 53));
    EXPECT_EQ(QColor(artwork::picture(QStringLiteral("work_image"), {4, 4}).pixel(1, 1)),
              QColor(23, 166, 46));
}

TEST(Artwork, PlaceholderIsAnOpaque900By385Picture) {
    const QImage image = artwork::placeholder();
    EXPECT_EQ(image.size(), QSize(900, 385));
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.depth(), 24);
}

} // namespace
} // namespace kv
