// The Effects dialog's layout and its one click handler. Each button's strip is painted at
// start-up from the sample picture run through the real effect code, so the buttons show
// exactly what the effect does.
#include "imaging/effects_dialog.h"

#include <QFont>
#include <QFrame>

#include <string_view>

#include "controls/artwork.h"
#include "controls/picture_image.h"
#include "kit/settings_dialog.h"

namespace kv {
namespace {

// Runs a modal picker in which one number from 0 to 11 serves as button tag, Effect value and
// index into m_buttons, so converting between them is a cast or a lookup. The constructor builds
// all the controls, and afterwards markCurrent only moves one shared outline. A click passes its
// tag to DaxButton1Click, which sends the signals and ends the modal loop that showCentred is
// waiting in.
constexpr QSize kClientSize{443, 366};
constexpr QSize kButtonSize{192, 40};
constexpr int kColumnLefts[2] = {20, 228};
// Tag 5 gives column 5 % 2 = 1 and row 5 / 2 = 2, so its button sits at (228, 132). Gaps are 16
// pixels both ways.
constexpr int kRowTops[6] = {20, 76, 132, 188, 244, 300};

QString captionOf(Effect effect) {
    const std::string_view name = effectCaption(effect);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The sample comes by value because ApplyEffect works in place; the caller's picture stays
// unchanged for the next button.
QImage thumbnailOf(Picture sample, Effect effect) {
    ApplyEffect(sample, effect, EffectVariant::Frame);
    // The deep copy keeps the image independent of the local sample's pixels, which are freed on
    // return.
    return imageView(sample).copy();
}

} // namespace

Effect CurrentEffect(const QString& effectCaption) {
    return effectFromCaption(effectCaption.toStdString());
}

TForm_Effects::TForm_Effects(QWidget* parent) : QDialog(parent) {
    buildLayout();
}

QImage TForm_Effects::effectThumbnail(Effect effect) {
    return thumbnailOf(pictureOf(artwork::effectSample(), 4), effect);
}

void TForm_Effects::buildLayout() {
    setObjectName("Form_Effects");
    setWindowTitle(QStringLiteral("Effects"));
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif")});
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 427, 348);

    // Both tables are in tag order. The names skip 4, so from tag 3 on the number is tag + 2.
    TDaxButton** named[kEffectCount] = {
        &DaxButton1, &DaxButton2, &DaxButton3,  &DaxButton5,  &DaxButton6,  &DaxButton7,
        &DaxButton8, &DaxButton9, &DaxButton10, &DaxButton11, &DaxButton12, &DaxButton13,
    };
    const char* names[kEffectCount] = {
        "DaxButton1", "DaxButton2", "DaxButton3",  "DaxButton5",  "DaxButton6",  "DaxButton7",
        "DaxButton8", "DaxButton9", "DaxButton10", "DaxButton11", "DaxButton12", "DaxButton13",
    };
    const Picture sample = pictureOf(artwork::effectSample(), 4);
    for (int tag = 0; tag < kEffectCount; ++tag) {
        const Effect effect = effectFromTag(tag);
        auto* b = new TDaxButton(this);
        b->setObjectName(names[tag]);
        b->setProperty("Tag", tag);
        // Row by row, left column first.
        b->setGeometry(QRect(QPoint(kColumnLefts[tag % 2], kRowTops[tag / 2]), kButtonSize));
        b->setCursor(Qt::PointingHandCursor);
        b->setPicture(
            artwork::effectStrip(thumbnailOf(sample, effect), captionOf(effect), kButtonSize));
        b->setAccessibleName(captionOf(effect));
        connect(b, &TDaxButton::clicked, this, [this, tag] { DaxButton1Click(tag); });
        *named[tag] = b;
        m_buttons[static_cast<size_t>(tag)] = b;
    }

    // An outline around the current effect's button, under the buttons.
    auto* mark = new QFrame(this);
    mark->setObjectName("CurrentMark");
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setStyleSheet(QStringLiteral(
        "QFrame#CurrentMark { border: 2px solid rgb(58,110,250); border-radius: 6px; }"));
    // The first button created is the lowest of the twelve, so going under it puts the outline
    // under all.
    mark->stackUnder(m_buttons[0]);
    m_currentMark = mark;
    markCurrent(Effect::None);
}

void TForm_Effects::markCurrent(Effect effect) {
    TDaxButton* current = button(effect);
    if (current == nullptr) {
        m_currentMark->hide();
        return;
    }
    // The button at (20, 20) gets a 198 x 46 frame at (17, 17).
    m_currentMark->setGeometry(current->geometry().adjusted(-3, -3, 3, 3));
    m_currentMark->show();
}

TDaxButton* TForm_Effects::button(Effect effect) const {
    const int tag = static_cast<int>(effect);
    // Checked before the cast to size_t, which would turn a negative tag into a huge index.
    if (tag < 0 || tag >= kEffectCount) return nullptr;
    return m_buttons[static_cast<size_t>(tag)];
}

bool TForm_Effects::showCentred(QWidget* mainWindow) {
    SettingsDialog::centreOver(this, mainWindow);
    // The dialog is reused, so an earlier choice must not count when this run is closed without a
    // click.
    m_chosen = false;
    // A visible dialog would not start a modal loop of its own.
    if (isVisible()) hide();
    exec();
    return m_chosen;
}

void TForm_Effects::DaxButton1Click(int tag) {
    // The caption first: the redraw reads the current effect from it.
    emit effectChosen(captionOf(effectFromTag(tag)));
    m_chosen = true;
    emit previewRedrawRequested();
    accept();
}

} // namespace kv
