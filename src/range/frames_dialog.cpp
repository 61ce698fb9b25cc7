// The Frames dialog's layout and handlers. Every change of the rate text recounts the
// pictures at once (also when a close without OK gives the old text back), while the main
// window's count button changes only on OK. Scenes and the sharpest frame exclude each
// other: ticking one clears the other.
#include "range/frames_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "clip/clip_facts.h"
#include "controls/dialog_kit.h"
#include "range/output_count.h"

namespace kv {
namespace {

constexpr QSize kClientSize{272, 213};

// The labels stand at fixed places outside any layout, so a longer text would be cut off at the
// old width without the resize.
void setLabelText(QLabel* l, const QString& text) {
    l->setText(text);
    l->adjustSize();
}

// The shortest general text with at most 15 significant digits in the user's notation,
// without digit grouping: 1.1, 0.05, 25.
QString rateText(double value) {
    // Fifteen digits hide the binary residue of steps of 0.1: a sum stored as 0.30000000000000004
    // is written as 0.3.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

} // namespace

// An empty or unreadable text gives the fallback. Zero and negative numbers are finite and come
// back as they are, so a caller that needs a positive rate has to see to it itself.
double RateFromText(const QString& text, double fallback) {
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    return ok && std::isfinite(value) ? value : fallback;
}

TForm_frames::TForm_frames(const ClipState& clip, QWidget* parent)
    : SettingsDialog(parent), m_clip(clip) {
    buildLayout();
}

void TForm_frames::buildLayout() {
    setObjectName("Form_frames");
    setWindowTitle(QStringLiteral("Frames"));
    setFont(tahomaWithCell(16));
    setFixedSize(kClientSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 256, 164);

    Label2 = label(this, "Label2", QStringLiteral("Total frames:"), {26, 16});
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->adjustSize();

    IPS = new QLineEdit(QStringLiteral("1"), this);
    IPS->setObjectName("IPS");
    IPS->setGeometry(26, 43, 39, 24);

    UpDown1 = new SpinArrows(-10000, 10000, this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setGeometry(64, 43, 17, 23);

    Label6 = label(this, "Label6", QStringLiteral("Images Per Second."), {87, 47});
    Label1 = label(this, "Label1", QStringLiteral("Output frames:"), {26, 73});

    const auto choice = [this](const char* name, const QString& text, int top) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        c->setCursor(Qt::PointingHandCursor);
        c->setGeometry(24, top, 232, 20);
        return c;
    };
    Scenes = choice("Scenes", QStringLiteral("At scene changes"), 99);
    Sharpest = choice("Sharpest", QStringLiteral("Sharpest frame near each time"), 121);
    Repeats = choice("Repeats", QStringLiteral("Drop repeats"), 143);
    Scenes->setToolTip(QStringLiteral("The first picture of each new scene, at most the "
                                      "Images Per Second a second."));
    Sharpest->setToolTip(QStringLiteral("For each time, the sharpest frame within half a "
                                        "step either side."));
    Repeats->setToolTip(QStringLiteral("Leave out a picture nearly the same as the last "
                                       "one kept."));

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName("Button1");
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setGeometry(96, 178, 75, 25);
    // Enter presses OK, also from the field.
    Button1->setAutoDefault(false);
    Button1->setDefault(true);

    // The filter sees a key press before the field does, so a refused key leaves the text and the
    // count untouched.
    IPS->installEventFilter(this);
    // Connected after the field got its first text, so building the dialog emits no countChanged.
    connect(IPS, &QLineEdit::textChanged, this, [this] { IPSChange(); });
    // The arrows pass on just a direction. The value lives in the text of IPS, and UpDown1Click
    // sets its limits.
    connect(UpDown1, &SpinArrows::clicked, this,
            [this](SpinArrows::Direction d) { UpDown1Click(d); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // The two handlers act on ticking alone, so the untick that one causes in the other box goes
    // no further and they cannot call each other in a circle.
    connect(Scenes, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Sharpest->setChecked(false);
    });
    connect(Sharpest, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Scenes->setChecked(false);
    });
}

QString TForm_frames::imagesPerSecondText() const {
    return IPS->text();
}

FrameChoices TForm_frames::frameChoices() const {
    FrameChoices c;
    c.atSceneChanges = Scenes->isChecked();
    c.sharpestNearEachTime = Sharpest->isChecked();
    c.dropRepeats = Repeats->isChecked();
    return c;
}

void TForm_frames::setFrameChoices(const FrameChoices& choices) {
    Scenes->setChecked(choices.atSceneChanges);
    // When both flags come in set, scene changes win. Ticking Sharpest as well would clear Scenes
    // through its toggled handler.
    Sharpest->setChecked(choices.sharpestNearEachTime && !choices.atSceneChanges);
    Repeats->setChecked(choices.dropRepeats);
}

// Writes the caller's numbers to the labels without recounting and without emitting a signal.
void TForm_frames::videoLoaded(int64_t totalFrames, int32_t outputFrames) {
    setLabelText(Label2, QStringLiteral("Total frames: ") + QString::number(totalFrames));
    setLabelText(Label1, QStringLiteral("Output frames: ") + QString::number(outputFrames));
}

void TForm_frames::showOutputCount(int32_t outputFrames) {
    setLabelText(Label1, QStringLiteral("Output Frames:") + QString::number(outputFrames));
}

void TForm_frames::IPSChange() {
    // While the field is empty or unreadable, the count shown is the one for 1 image per second.
    const int32_t count = ShownPictureCount(m_clip, RateFromText(IPS->text(), 1.0));
    // The clip is const here, so the new numbers reach it through this signal; Button1Click later
    // reads OutputFrameCount back from it.
    emit countChanged(RangeSecondsFor(m_clip.RangeStartUs, m_clip.RangeEndUs), count);
    showOutputCount(count);
}

bool TForm_frames::IPSKeyPress(const QKeyEvent& key) {
    const QString typed = typedText(key);
    // The usual editing shortcuts: select all, copy and cut act as in any field; a paste
    // goes in only when the clipboard holds digits and decimal separators.
    if (key.matches(QKeySequence::SelectAll) || key.matches(QKeySequence::Copy) ||
        key.matches(QKeySequence::Cut))
        return true;
    // A paste is taken or refused as a whole. Where the decimal separator is a point, "1.5" goes
    // in and "1.5x" does not, and an empty clipboard text is refused. The test looks at single
    // characters, so the text as a whole is judged later by RateFromText.
    if (key.matches(QKeySequence::Paste)) {
        const QString pasted = QGuiApplication::clipboard()->text();
        const QString point = QLocale().decimalPoint();
        return !pasted.isEmpty() && std::all_of(pasted.begin(), pasted.end(), [&](QChar c) {
            return (c >= u'0' && c <= u'9') || point.contains(c);
        });
    }
    // all_of holds for an empty text, so a key that types nothing passes here and reaches the
    // field.
    const bool accepted = std::all_of(typed.begin(), typed.end(), [](QChar c) {
        return c == u'\b' || c == u'.' || (c >= u'0' && c <= u'9');
    });
    if (!accepted) return false;
    // The field holds the rate in the user's notation, which the count and the spin arrows
    // read it in: where the decimal separator is not a point, a typed point enters it.
    const QString point = QLocale().decimalPoint();
    // With a comma as separator, a typed point puts a comma at the cursor, replacing a selection
    // as typing would. Returning false then keeps the original point out, or both would be
    // entered.
    if (typed == QStringLiteral(".") && point != typed) {
        IPS->insert(point);
        return false;
    }
    return true;
}

// True swallows the key press. Other events, and key presses that IPSKeyPress lets through, go on
// to the base class.
bool TForm_frames::eventFilter(QObject* watched, QEvent* event) {
    if (watched == IPS && event->type() == QEvent::KeyPress &&
        !IPSKeyPress(*static_cast<QKeyEvent*>(event)))
        return true;
    return SettingsDialog::eventFilter(watched, event);
}

void TForm_frames::UpDown1Click(SpinArrows::Direction direction) {
    // The fallback is 0 here, not the 1 used for counting, so stepping starts from zero when the
    // text is unreadable.
    double value = RateFromText(IPS->text(), 0.0);
    if (direction == SpinArrows::Direction::Up) {
        value += 0.1;
        const auto frameRate = static_cast<double>(m_clip.FrameRate);
        // The clip's frame rate is the ceiling: at 25, a step up from 24.95 would give 25.05 and
        // is cut to 25.
        if (frameRate < value) value = frameRate;
    } else {
        value -= 0.1;
        // The floor applies when the result is not above zero: 0.1 stays at 0.1, while 0.15 steps
        // down to about 0.05 and keeps it.
        if (!(value > 0.0)) value = 0.1;
    }
    // A changed text fires textChanged, so IPSChange recounts the pictures without a call from
    // here.
    IPS->setText(rateText(value));
}

void TForm_frames::Button1Click() {
    // The mark is set and both signals go out before accept() closes the dialog.
    setAccepted(true);
    // The count is not worked out again: the receiver of countChanged must already have stored the
    // latest one in the clip.
    emit countCaptionChanged(QString::number(m_clip.OutputFrameCount));
    emit frameChoicesAccepted(frameChoices());
    accept();
}

} // namespace kv
