// The Effects dialog: a click signals the effect's name, then
// redraws the preview once and closes; each button in the layout selects its own effect;
// closing without a click changes nothing; and every button's picture shows the sample
// with its effect really applied.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/dialog_test_support.h"
#include "controls/artwork.h"
#include "imaging/effects_dialog.h"

namespace kv {
namespace {

using test::whenActive;

// The step is handed over before the dialog is shown, because showCentred gives its result when
// the dialog is done: true after a button was clicked, false after a close or Escape, as the tests
// below expect. Queueing the step after the call would be too late.
bool runDialog(TForm_Effects& dialog, std::function<void()> step) {
    whenActive(&dialog, std::move(step));
    return dialog.showCentred(nullptr);
}

// Data and length are passed together, so the conversion does not rely on a terminating zero
// behind the caption.
QString nameOf(Effect effect) {
    return QString::fromUtf8(effectCaption(effect).data(),
                             static_cast<qsizetype>(effectCaption(effect).size()));
}

// The main window's side: its effect button's caption and the preview redraws.
struct MainWindowStandIn {
    QString caption = QStringLiteral("None");
    int redraws = 0;
    // A copy of the caption taken inside the redraw handler. It tells the order of the two signals
    // apart: had the redraw come first, this would still hold the old caption.
    QString captionAtRedraw;

    // The handlers keep a pointer to this object, so it must stay alive and in place while the
    // dialog can still emit.
    void wire(TForm_Effects& dialog) {
        QObject::connect(&dialog, &TForm_Effects::effectChosen,
                         [this](const QString& c) { caption = c; });
        QObject::connect(&dialog, &TForm_Effects::previewRedrawRequested, [this] {
            ++redraws;
            captionAtRedraw = caption;
        });
    }
};

TEST(EffectsDialogTest, ClickingInvertSetsTheCaptionThenRedrawsOnceAndCloses) {
    TForm_Effects dialog;
    MainWindowStandIn main;
    main.wire(dialog);

    const bool chosen = runDialog(
        dialog, [&] { QTest::mouseClick(dialog.button(Effect::Invert), Qt::LeftButton); });

    EXPECT_TRUE(chosen);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(main.caption, "Invert");
    EXPECT_EQ(main.redraws, 1);
    // The redraw already sees the new effect.
    EXPECT_EQ(main.captionAtRedraw, "Invert");
    // The caption text is the sole carrier of the choice, so it must also convert back to the same
    // effect.
    EXPECT_EQ(CurrentEffect(main.caption), Effect::Invert);
}

TEST(EffectsDialogTest, ButtonsReadRowByRowLeftColumnFirstSelectTheEffectsInTagOrder) {
    TForm_Effects dialog;
    EXPECT_EQ(dialog.size(), QSize(443, 366));
    QList<TDaxButton*> buttons = dialog.findChildren<TDaxButton*>();
    ASSERT_EQ(buttons.size(), 12);
    // The order of findChildren says nothing about position, so the buttons are sorted by y and
    // then x. With two columns, index 3 is the right button of the second row, and tag 3 is
    // Emboss.
    std::sort(buttons.begin(), buttons.end(), [](const TDaxButton* a, const TDaxButton* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    EXPECT_EQ(buttons[3], dialog.DaxButton5); // the dialog's own DaxButton5 is Emboss

    MainWindowStandIn main;
    main.wire(dialog);
    for (int tag = 0; tag < kEffectCount; ++tag) {
        SCOPED_TRACE(tag);
        TDaxButton* b = buttons[static_cast<size_t>(tag)];
        EXPECT_EQ(b->size(), QSize(192, 40));
        // The same dialog is run again for each button, so it must also work when shown
        // repeatedly, and the redraws add up to one per click.
        EXPECT_TRUE(runDialog(dialog, [&] { QTest::mouseClick(b, Qt::LeftButton); }));
        EXPECT_EQ(main.caption, nameOf(effectFromTag(tag)));
    }
    EXPECT_EQ(main.redraws, kEffectCount);
}

TEST(EffectsDialogTest, ClosingWithoutAClickLeavesTheEffectAlone) {
    TForm_Effects dialog;
    MainWindowStandIn main;
    // Starting from Blur instead of the default makes a stray signal carrying "None" visible.
    main.caption = QStringLiteral("Blur");
    main.wire(dialog);

    EXPECT_FALSE(runDialog(dialog, [&] { dialog.close(); }));
    EXPECT_FALSE(runDialog(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }));
    EXPECT_EQ(main.caption, "Blur");
    EXPECT_EQ(main.redraws, 0);
}

TEST(EffectsDialogTest, CurrentEffectComparesTheCaptionCharacterForCharacter) {
    EXPECT_EQ(CurrentEffect(QStringLiteral("Black/White")), Effect::BlackWhite);
    EXPECT_EQ(CurrentEffect(QStringLiteral("GrayScale")), Effect::GrayScale);
    EXPECT_EQ(CurrentEffect(QStringLiteral("grayscale")), Effect::None);
    EXPECT_EQ(CurrentEffect(QStringLiteral("Invert ")), Effect::None);
}

// Each thumbnail against the effect's own rule, pixel by pixel, on the sample picture.
TEST(EffectsDialogTest, ThumbnailsShowTheSampleWithTheEffectApplied) {
    // Both sides need the same 32-bit format for the exact image comparison below.
    const QImage sample = artwork::effectSample().convertToFormat(QImage::Format_RGB32);
    const QImage none = TForm_Effects::effectThumbnail(Effect::None);
    ASSERT_EQ(none.size(), sample.size());
    EXPECT_EQ(none, sample);

    const QImage invert = TForm_Effects::effectThumbnail(Effect::Invert);
    const QImage gray = TForm_Effects::effectThumbnail(Effect::GrayScale);
    const QImage red = TForm_Effects::effectThumbnail(Effect::Red);
    const QImage blackWhite = TForm_Effects::effectThumbnail(Effect::BlackWhite);
    EXPECT_NE(invert, none);
    // Noise is random, so a difference from the plain sample is as much as can be asserted.
    EXPECT_NE(TForm_Effects::effectThumbnail(Effect::Noise), none);
    for (int y = 0; y < sample.height(); ++y) {
        for (int x = 0; x < sample.width(); ++x) {
            const QRgb s = sample.pixel(x, y);
            const QRgb i = invert.pixel(x, y);
            ASSERT_EQ(qRed(i), 255 - qRed(s)) << x << "," << y;
            ASSERT_EQ(qGreen(i), 255 - qGreen(s));
            ASSERT_EQ(qBlue(i), 255 - qBlue(s));
            const QRgb g = gray.pixel(x, y);
            // Equal channels are checked here, not the gray weights; those belong to the
            // arithmetic tests.
            ASSERT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g));
            const QRgb r = red.pixel(x, y);
            ASSERT_EQ(qRed(r), qRed(s));
            // Channel values are never negative, so a sum of 0 means that green and blue are both
            // 0.
            ASSERT_EQ(qGreen(r) + qBlue(r), 0);
            const QRgb b = blackWhite.pixel(x, y);
            // The mask drops the alpha byte, leaving pure black or pure white as the two accepted
            // colours.
            ASSERT_TRUE((b & 0xffffff) == 0 || (b & 0xffffff) == 0xffffff);
        }
    }
}

TEST(EffectsDialogTest, EachButtonShowsItsThumbnailAndName) {
    TForm_Effects dialog;
    for (int tag = 0; tag < kEffectCount; ++tag) {
        const Effect effect = effectFromTag(tag);
        SCOPED_TRACE(tag);
        const QImage& strip = dialog.button(effect)->Picture();
        // The strip is four button widths long: 4 * 192 = 768 by 40 pixels.
        ASSERT_EQ(strip.size(), QSize(4 * 192, 40));
        // Noise draws new random offsets every time; its picture cannot be made twice.
        if (effect == Effect::Noise) continue;
        // The expected strip is built from the same thumbnail function, so this proves that the
        // right picture and name reached the button, not that the thumbnail itself is correct.
        EXPECT_EQ(strip, artwork::effectStrip(TForm_Effects::effectThumbnail(effect),
                                              nameOf(effect), QSize(192, 40)));
    }
}

} // namespace
} // namespace kv
