// The Size dialog's layout and handlers. The two fields hold the typed size as text; with
// the proportion kept, a change of one field rewrites the other from AspectRatio, under the
// SizeFieldsUpdating guard so the rewrite does not echo back.
#include "imaging/size_dialog.h"

#include "controls/dialog_kit.h"
#include "kit/message_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>

namespace kv {

const QString TForm_size::kSizeErrorText =
    QStringLiteral("Size Error: the pictures cannot be made at this size.");

namespace {

constexpr QSize kClientSize{352, 201};
const QColor kCheckBoxColour(243, 243, 243);
const QString kConstrainCaption = QStringLiteral("Constrain Proportion");

std::string utf8(const QString& text) {
    return text.toStdString();
}

int fieldValue(const QLineEdit* field, int invalidValue) {
    return sizeFieldValue(utf8(field->text()), invalidValue);
}

// The ratio as the pattern "#.##" writes it: at most two decimals, no trailing zeros, no
// zero before the decimal separator, the user's decimal separator, no grouping.
QString ratioText(double ratio) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(ratio, 'f', 2);
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    if (text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point)) text.chop(point.size());
    }
    const QString minus = locale.negativeSign();
    const bool negative = text.startsWith(minus);
    QString digits = negative ? text.mid(minus.size()) : text;
    if (digits.startsWith(zero)) digits.remove(0, zero.size());
    if (digits.isEmpty()) return QString();
    return negative ? minus + digits : digits;
}

} // namespace

SpinArrows::SpinArrows(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(std::max(minimum, maximum)) {
    m_position = std::clamp(0, m_minimum, m_maximum);
    setCursor(Qt::PointingHandCursor);
    const auto arrow = [this](Qt::ArrowType type, Direction direction) {
        auto* b = new QToolButton(this);
        b->setArrowType(type);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this, [this, direction] { press(direction); });
        return b;
    };
    m_up = arrow(Qt::UpArrow, Direction::Up);
    m_down = arrow(Qt::DownArrow, Direction::Down);
}

void SpinArrows::resizeEvent(QResizeEvent*) {
    const int upperHeight = height() - height() / 2;
    m_up->setGeometry(0, 0, width(), upperHeight);
    m_down->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

void SpinArrows::press(Direction direction) {
    if (direction == Direction::Up)
        m_position = std::min(m_position + 1, m_maximum);
    else
        m_position = std::max(m_position - 1, m_minimum);
    emit clicked(direction);
}

TForm_size::TForm_size(const ClipState& clip, QWidget* parent)
    : SettingsDialog(parent), m_clip(clip) {
    buildLayout();
}

void TForm_size::buildLayout() {
    setObjectName("Form_size");
    setWindowTitle(QStringLiteral("Size"));
    setFont(tahomaWithCell(14));
    setFixedSize(kClientSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 337, 145);

    RadioButton1 = new QRadioButton(QStringLiteral("Original Size"), this);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->setGeometry(29, 13, 113, 17);
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("User-defined"), this);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->setGeometry(29, 36, 113, 17);

    Label1 = label(this, "Label1", QStringLiteral("Width:"), {29, 59});
    pic_width = new QLineEdit(QStringLiteral("0"), this);
    pic_width->setObjectName("pic_width");
    pic_width->setGeometry(72, 56, 64, 22);
    UpDown1 = new SpinArrows(-10000, 10000, this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setGeometry(135, 55, 17, 23);

    Label2 = label(this, "Label2", QStringLiteral("Height:"), {180, 59});
    pic_height = new QLineEdit(QStringLiteral("0"), this);
    pic_height->setObjectName("pic_height");
    pic_height->setGeometry(226, 56, 64, 22);
    UpDown2 = new SpinArrows(-10000, 10000, this);
    UpDown2->setObjectName("UpDown2");
    UpDown2->setGeometry(289, 55, 17, 23);

    // A substituted font may be wider than the one the layout was drawn for; the labels
    // then grow to the left so they never run under their fields.
    Label1->move(std::min(Label1->x(), pic_width->x() - 2 - Label1->width()), Label1->y());
    Label2->move(std::min(Label2->x(), pic_height->x() - 2 - Label2->width()), Label2->y());

    CheckBox1 = new QCheckBox(kConstrainCaption, this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    QPalette checkPalette = CheckBox1->palette();
    checkPalette.setColor(QPalette::Window, kCheckBoxColour);
    CheckBox1->setPalette(checkPalette);
    CheckBox1->setAutoFillBackground(true);
    CheckBox1->setGeometry(29, 84, 204, 18);

    Label18 = label(this, "Label18", QStringLiteral("Interpolation Option for resize:"), {29, 125});
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setCursor(Qt::PointingHandCursor);
    ComboBox1->addItems(
        {QStringLiteral("Smooth"), QStringLiteral("Sharpen"), QStringLiteral("Sawtooth")});
    ComboBox1->setCurrentIndex(static_cast<int>(ResampleFilter::Sharpen));
    ComboBox1->setGeometry(203, 122, 96, 22);
    Label18->move(std::min(Label18->x(), ComboBox1->x() - 4 - Label18->width()), Label18->y());

    Button1 = pushButton(this, "Button1", QStringLiteral("OK"), QRect(88, 165, 75, 25));
    Button2 = pushButton(this, "Button2", QStringLiteral("Cancel"), QRect(192, 165, 75, 25));
    // Enter presses OK wherever the focus is.
    Button1->setDefault(true);

    // "Original Size" is checked, so the size controls and the filter list, which only a
    // user-defined size uses, are disabled: the same state every later "Original Size"
    // gives them, so the dialog looks alike on every opening.
    enableSizeControls(false);

    pic_width->installEventFilter(this);
    pic_height->installEventFilter(this);

    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) RadioButton1Click();
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) RadioButton2Click();
    });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    connect(pic_width, &QLineEdit::textChanged, this, [this] { pic_widthChange(); });
    connect(pic_height, &QLineEdit::textChanged, this, [this] { pic_heightChange(); });
    connect(UpDown1, &SpinArrows::clicked, this,
            [this](SpinArrows::Direction d) { UpDown1Click(d); });
    connect(UpDown2, &SpinArrows::clicked, this,
            [this](SpinArrows::Direction d) { UpDown2Click(d); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

bool TForm_size::SizeFieldsUpdating() const {
    return m_sizeFieldsUpdating || isRestoring();
}

void TForm_size::loadVideoSize(int videoWidthPx, int videoHeightPx) {
    {
        const QScopedValueRollback guard(m_sizeFieldsUpdating, true);
        pic_width->setText(QString::number(videoWidthPx));
        pic_height->setText(QString::number(videoHeightPx));
    }
    RadioButton1->setChecked(true);
    CheckBox1Click();
}

void TForm_size::enableSizeControls(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, pic_width, pic_height,
                                                      UpDown1, UpDown2, CheckBox1, ComboBox1})
        w->setEnabled(on);
}

void TForm_size::RadioButton1Click() {
    enableSizeControls(false);
}

void TForm_size::RadioButton2Click() {
    enableSizeControls(true);
}

void TForm_size::CheckBox1Click() {
    if (SizeFieldsUpdating()) return;
    if (!CheckBox1->isChecked()) {
        m_constrainOn = false;
        CheckBox1->setText(kConstrainCaption);
        return;
    }
    m_constrainOn = true;
    const int height = fieldValue(pic_height, 0);
    if (height == 0) return;
    const double ratio = static_cast<double>(fieldValue(pic_width, 1)) / height;
    emit aspectRatioChanged(ratio);
    CheckBox1->setText(kConstrainCaption + QStringLiteral("  ") + ratioText(ratio) +
                       QStringLiteral(" : 1"));
}

namespace {

// Writes the value rounded to the nearest integer, halves to even. A value that is not a
// number or lies beyond 64 bits (a ratio from a video without a usable size) leaves the
// field as it is.
void writeRounded(QLineEdit* field, double value) {
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) return;
    field->setText(QString::number(static_cast<long long>(rounded)));
}

} // namespace

void TForm_size::pic_widthChange() {
    if (!m_constrainOn || SizeFieldsUpdating()) return;
    const QScopedValueRollback guard(m_sizeFieldsUpdating, true);
    const int width = fieldValue(pic_width, 0);
    if (m_clip.AspectRatio != 0.0) writeRounded(pic_height, width / m_clip.AspectRatio);
}

void TForm_size::pic_heightChange() {
    if (!m_constrainOn || SizeFieldsUpdating()) return;
    const QScopedValueRollback guard(m_sizeFieldsUpdating, true);
    const int height = fieldValue(pic_height, 0);
    writeRounded(pic_width, height * m_clip.AspectRatio);
}

bool TForm_size::pic_widthKeyPress(const QKeyEvent& key) {
    // Only Backspace, the point and digits are typed into a size field. Shortcuts with
    // Control type control characters (the paste shortcut too) and are kept out with every
    // other character, but for select-all and copy; keys that type nothing (Delete,
    // arrows, Tab, Enter) reach the field.
    // Selecting the whole field and copying it change nothing and are let through.
    if (key.matches(QKeySequence::SelectAll) || key.matches(QKeySequence::Copy)) return true;
    const QString typed = typedText(key);
    return std::all_of(typed.begin(), typed.end(),
                       [](QChar c) { return c == u'\b' || c == u'.' || (c >= u'0' && c <= u'9'); });
}

bool TForm_size::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == pic_width || watched == pic_height)) {
        if (!pic_widthKeyPress(*static_cast<QKeyEvent*>(event))) return true;
    }
    return SettingsDialog::eventFilter(watched, event);
}

void TForm_size::stepField(QLineEdit* field, SpinArrows::Direction direction) {
    long long value = fieldValue(field, 0);
    value = direction == SpinArrows::Direction::Up ? value + 1 : std::max(value - 1, 1LL);
    field->setText(QString::number(value));
}

void TForm_size::UpDown1Click(SpinArrows::Direction direction) {
    stepField(pic_width, direction);
}

void TForm_size::UpDown2Click(SpinArrows::Direction direction) {
    stepField(pic_height, direction);
}

QString TForm_size::sizeFault() const {
    if (RadioButton1->isChecked()) return {};
    // The size as the capture and the job will read it; 0 keeps the video's own side.
    PictureSize size = outputSize();
    if (size.width == 0) size.width = m_clip.VideoWidth;
    if (size.height == 0) size.height = m_clip.VideoHeight;
    const auto side = [](const char* name, const char* extent, int value) {
        return QStringLiteral("The %1 is %2 pixels; a picture can be at most %3 pixels %4.")
            .arg(QLatin1String(name))
            .arg(value)
            .arg(kMaxResampleSide)
            .arg(QLatin1String(extent));
    };
    if (size.width < 0 || size.width > kMaxResampleSide) return side("width", "wide", size.width);
    if (size.height < 0 || size.height > kMaxResampleSide)
        return side("height", "high", size.height);
    const long long pixels = static_cast<long long>(size.width) * size.height;
    if (pixels > kMaxResamplePixels)
        return QStringLiteral("%1 x %2 is %3 pixels; a picture can have at most %4 pixels.")
            .arg(size.width)
            .arg(size.height)
            .arg(pixels)
            .arg(kMaxResamplePixels);
    return {};
}

void TForm_size::Button1Click() {
    // A size no picture can be made at is refused here, with the reason, rather than
    // quietly replaced by the video's own size when the pictures are written.
    if (const QString fault = sizeFault(); !fault.isEmpty()) {
        MessageBox::information(this, kSizeErrorText + u'\r' + fault);
        return;
    }
    setAccepted(true);
    emit sizeCaptionChanged(sizeCaption());
    accept();
}

void TForm_size::Button2Click() {
    setAccepted(false);
    reject();
}

void TForm_size::saveExtraState() {
    m_savedConstrainOn = m_constrainOn;
    m_savedAspectRatio = m_clip.AspectRatio;
    m_savedCheckCaption = CheckBox1->text();
}

void TForm_size::restoreExtraState() {
    // The proportion flag, its ratio and the check box's caption go back with the check
    // box, so the box never shows a state the fields do not follow.
    m_constrainOn = m_savedConstrainOn;
    emit aspectRatioChanged(m_savedAspectRatio);
    CheckBox1->setText(m_savedCheckCaption);
}

SizeChoice TForm_size::sizeChoice() const {
    SizeChoice choice;
    choice.mode = RadioButton1->isChecked() ? SizeMode::Original : SizeMode::UserDefined;
    choice.widthText = utf8(pic_width->text());
    choice.heightText = utf8(pic_height->text());
    const int index = ComboBox1->currentIndex();
    choice.filter =
        index >= 0 && index <= 2 ? static_cast<ResampleFilter>(index) : ResampleFilter::Sharpen;
    return choice;
}

PictureSize TForm_size::outputSize() const {
    return OutputSize(sizeChoice(), PictureSize{m_clip.VideoWidth, m_clip.VideoHeight});
}

QString TForm_size::sizeCaption() const {
    if (RadioButton1->isChecked())
        return QString::number(m_clip.VideoWidth) + QStringLiteral(" x ") +
               QString::number(m_clip.VideoHeight);
    return pic_width->text() + QStringLiteral(" x ") + pic_height->text();
}

} // namespace kv
