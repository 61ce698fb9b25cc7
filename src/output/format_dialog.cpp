// The Format dialog's layout and handlers. Every option control reports its changes
// through the handler named after it; the job never listens to them, it reads the
// controls through currentOptions() when it needs the values.
#include "output/format_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "controls/dialog_kit.h"
#include "kit/anchor_layout.h"
#include "kit/setup_ini.h"

namespace kv {
namespace {

// Everything is placed in fixed pixels inside this size. Bevel1 spans x 8 to 425, which leaves 8
// pixels at the right, and the buttons end at y 185, 12 above the bottom edge.
constexpr QSize kClientSize{433, 197};
// Shared top left corner of the option groups. The tallest group is 82 pixels high and so ends at
// y 140, just inside Bevel1, whose lower edge is at 144. A higher group needs a higher bevel and
// dialog.
constexpr QPoint kGroupPlace{100, 58};
constexpr int kGroupWidth = 281;
const QColor kGroupColour(239, 239, 239);
const QColor kRadioColour(241, 241, 241);
// Fallback for currentOptions() when the delay text gives no finite number. It must stay equal to
// kDefaultDelayPosition / 100, here 10 / 100 = 0.1.
constexpr double kDefaultDelaySeconds = 0.1;
// The delay scroll bar counts hundredths of a second; it starts where the delay text
// starts, so the bar, the label and the delay the GIF gets agree from the beginning.
constexpr int kDefaultDelayPosition = 10;

// An entry's position is cast straight to GifQuality in currentOptions(), so the order here must
// follow the enum. The check there takes its upper bound from this array's size.
constexpr std::array<const char*, 7> kGifQualityTexts{
    "Best Quality (slowest)", "Windows 256 Colors",   "Netscape 216 Colors", "GrayScale ",
    "Windows 20 Colors",      "Windows 4 GrayScale ", "Monochrome B/W",
};
// The position is cast to TiffCompression, so the order must follow that enum. currentOptions()
// accepts positions 0 to 3 as literals, and a longer list needs that bound changed too.
constexpr std::array<const char*, 4> kTiffCompressionTexts{"UNCOMPRESSED", "LZW", "JPEG", "ZIP"};

// Sets two palette roles because Qt's button widgets fill themselves with Button while group boxes
// use Window. Without autoFillBackground a child widget would let its parent's colour show
// through.
void fillBackground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::Button, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Radio buttons with the same parent exclude each other in Qt, so the parent passed here decides
// which choices form one set.
QRadioButton* radio(QWidget* parent, const char* name, const QString& text, bool checked = false) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    fillBackground(r, kRadioColour);
    r->setChecked(checked);
    // Polishing applies the final style and font before the size is measured. placeRow() and
    // placeControls() work from this width and height.
    r->ensurePolished();
    r->adjustSize();
    return r;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, bool checked) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setChecked(checked);
    c->ensurePolished();
    c->adjustSize();
    return c;
}

// Places widgets of their natural size side by side from the left edge of a group; the
// gaps narrow when a substituted font makes the row too wide for the group.
void placeRow(std::initializer_list<QWidget*> widgets, int top) {
    constexpr int kMargin = 8;
    int total = 0;
    for (QWidget* w : widgets)
        total += w->width();
    // With one widget there are no gaps, and the test below avoids dividing by zero. Three widgets
    // of 260 pixels in all leave 281 - 16 - 260 = 5, so the gap is 5 / 2 = 2. At 240 the result of
    // 12 is held to 6, and a row wider than 265 gets gap 0 and runs past the margin.
    const int gaps = static_cast<int>(widgets.size()) - 1;
    const int gap = gaps > 0 ? std::clamp((kGroupWidth - 2 * kMargin - total) / gaps, 0, 6) : 0;
    int left = kMargin;
    for (QWidget* w : widgets) {
        // Labels sit 2 pixels lower so that their text lines up with the text of the taller
        // buttons beside them.
        w->move(left, top + (w->inherits("QLabel") ? 2 : 0));
        left += w->width() + gap;
    }
}

// An option group, hidden until its format is selected.
QGroupBox* group(QWidget* parent, const char* name) {
    auto* g = new QGroupBox(QStringLiteral("Setup"), parent);
    g->setObjectName(name);
    fillBackground(g, kGroupColour);
    // A child hidden explicitly stays hidden when the dialog is shown, until
    // showGroupOfSelection() shows it.
    g->hide();
    return g;
}

// A caption with one word at its left end and another at its right end.
QWidget* endWords(QWidget* parent, const char* name, const QString& left, const QString& right) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(left, w));
    row->addStretch(1);
    row->addWidget(new QLabel(right, w));
    return w;
}

QScrollBar* scrollBar(QWidget* parent, const char* name, int min, int max, int position) {
    auto* s = new QScrollBar(Qt::Horizontal, parent);
    s->setObjectName(name);
    // The range comes before the value because Qt clamps a value to the current range. A new bar
    // covers 0 to 99, so a larger start value set first would be cut to 99.
    s->setRange(min, max);
    s->setValue(position);
    // Tab reaches the bar and the arrow keys move it, Left and Down towards the minimum.
    s->setFocusPolicy(Qt::StrongFocus);
    s->setInvertedControls(false);
    return s;
}

// Shrinks a list's font until its longest entry fits the list's text area.
void fitListFont(QComboBox* list) {
    // Needs the list's final width, so it runs after the list has been placed. The style is asked
    // for the text area alone, without the arrow button.
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    const int room =
        list->style()
            ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list)
            .width();
    QFont font = list->font();
    // Captures the font by reference, so each call measures the entries with the size the loop has
    // reached.
    const auto widest = [&] {
        int w = 0;
        for (int i = 0; i < list->count(); ++i)
            w = std::max(w, QFontMetrics(font).horizontalAdvance(list->itemText(i)));
        return w;
    };
    // Stops at 8 pixels even if the longest entry is still too wide. QFont::pixelSize() gives -1
    // for a font set in points, and such a font is left as it is.
    while (font.pixelSize() > 8 && widest() > room)
        font.setPixelSize(font.pixelSize() - 1);
    list->setFont(font);
}

QString delayLabelText(const QString& delay) {
    return QStringLiteral("Time delay for each picture : ") + delay + QStringLiteral(" second(s).");
}

} // namespace

ColourSwatch::ColourSwatch(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
}

void ColourSwatch::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

// The one pixel outline is drawn on a rectangle reduced by 1, because drawRect() covers one pixel
// more than the width and height it is given. Otherwise the right and bottom lines would fall
// outside the widget.
void ColourSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colour);
    p.setPen(QColor(0, 0, 0));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColourSwatch::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from travelling on to the parent widget. The mouse button is
    // not looked at, so each of them counts as a press.
    event->accept();
    if (m_onPress) m_onPress();
}

// The two hooks get working defaults that setColourChooser() and setErrorReporter() can replace.
// FormCreate() comes last because it selects an entry in the list that buildLayout() creates.
TForm_Format::TForm_Format(const QString& settingsFolder, QWidget* parent)
    : SettingsDialog(parent), m_settingsFolder(settingsFolder) {
    m_chooseColour = [](const QColor& current, QWidget* owner) -> std::optional<QColor> {
        // Qt's own chooser, which wears the program's look (a desktop's would not).
        const QColor chosen =
            QColorDialog::getColor(current, owner, QString(), QColorDialog::DontUseNativeDialog);
        // QColorDialog returns an invalid colour when the user cancels. It becomes an empty
        // optional, and ico_cMouseDown() then keeps the old colour.
        if (!chosen.isValid()) return std::nullopt;
        return chosen;
    };
    m_reportError = [](QWidget* owner, const QString& text) {
        QMessageBox::warning(owner, QString(), text);
    };
    buildLayout();
    FormCreate(settingsFolder);
}

// The order matters: controls are created first, placed by their natural sizes next, and connected
// last. The start values are set before the connections exist, so the handlers are not called for
// them and are run by hand at the end.
void TForm_Format::buildLayout() {
    setObjectName("Form_Format");
    setWindowTitle(QStringLiteral("Format"));
    // Set before the controls are created, so that they inherit this font and their natural sizes
    // are measured with it.
    setFont(tahomaWithCell(13));
    setFixedSize(kClientSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    createControls();
    placeControls();
    connectControls();

    // The delay text and its label start from the bar's position.
    ScrollBar1Change();
    // These calls fill the texts that depend on a bar or check box. The WebP and AVIF labels, for
    // example, are created empty.
    jpeg_qualityChange();
    webp_qualityChange();
    webp_losslessClick();
    avif_qualityChange();
    avif_speedChange();
}

// Each control has the dialog or a group as its Qt parent, which deletes it. Creation order is
// also the default tab order and the stacking order, so Bevel1, made first, lies behind the rest.
void TForm_Format::createControls() {
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Label2 = label(this, "Label2", QStringLiteral("File Format :"), {});
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setCursor(Qt::PointingHandCursor);
    // Entry i stands for the PictureFormat with value i. pictureFormat(), FormCreate() and the
    // number stored in Setup.ini all rely on this.
    for (int i = 0; i < kPictureFormatCount; ++i) {
        // A string_view need not end in a null character, so its length is passed along.
        const std::string_view text = pictureFormatListText(static_cast<PictureFormat>(i));
        ComboBox1->addItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

    // JPEG.
    jpeg_setup = group(this, "jpeg_setup");
    Label8 = label(jpeg_setup, "Label8", QStringLiteral("Quality :"), {});
    Label6 = label(jpeg_setup, "Label6", QStringLiteral("1"), {});
    // Label6 and Label7 print the ends of this range as fixed text, so they must change together
    // with it.
    jpeg_quality = scrollBar(jpeg_setup, "jpeg_quality", 1, 100, 90);
    Label7 = label(jpeg_setup, "Label7", QStringLiteral("100"), {});
    Label5 = endWords(jpeg_setup, "Label5", QStringLiteral("Low"), QStringLiteral("High"));

    // Windows bitmap.
    bmp_setup = group(this, "bmp_setup");
    bmp_bw = radio(bmp_setup, "bmp_bw", QStringLiteral("B/W"));
    bmp_bw1 = radio(bmp_setup, "bmp_bw1", QStringLiteral("B/W_Dithering"));
    bmp_16 = radio(bmp_setup, "bmp_16", QStringLiteral("16 Color"));
    bmp_256 = radio(bmp_setup, "bmp_256", QStringLiteral("256 Color"));
    // The checked button here is also the depth that currentOptions() falls back to in its last
    // branch. The same holds for the Targa and TIFF groups.
    bmp_24 = radio(bmp_setup, "bmp_24", QStringLiteral("24-Bit True Color"), true);

    // Targa.
    tga_setup = group(this, "tga_setup");
    tga_bw = radio(tga_setup, "tga_bw", QStringLiteral("Monochrome"));
    tga_256 = radio(tga_setup, "tga_256", QStringLiteral("256 Color"));
    tga_24 = radio(tga_setup, "tga_24", QStringLiteral("24-Bit True Color"), true);
    tga_comession = checkBox(tga_setup, "tga_comession", QStringLiteral("Compression"), false);

    // TIFF.
    TIF_SETUP = group(this, "TIF_SETUP");
    Label9 = label(TIF_SETUP, "Label9", QStringLiteral("Compression :"), {});
    TIF_COMBOBOX1 = new QComboBox(TIF_SETUP);
    TIF_COMBOBOX1->setObjectName("TIF_COMBOBOX1");
    for (const char* text : kTiffCompressionTexts)
        TIF_COMBOBOX1->addItem(QString::fromLatin1(text));
    TIF_BW = radio(TIF_SETUP, "TIF_BW", QStringLiteral("Monochrome"));
    TIF_256 = radio(TIF_SETUP, "TIF_256", QStringLiteral("256 Color"));
    TIF_24 = radio(TIF_SETUP, "TIF_24", QStringLiteral("24-Bit True Color"), true);

    // Windows icon.
    ICO_SETUP = group(this, "ICO_SETUP");
    // Besides being an option itself, this box decides whether a press on the swatch opens the
    // colour chooser.
    ico_tc = checkBox(ICO_SETUP, "ico_tc", QStringLiteral("TranspColor "), false);
    ico_c = new ColourSwatch(ICO_SETUP);
    ico_c->setObjectName("ico_c");
    ico_c->setOnPress([this] { ico_cMouseDown(); });
    Label11 = label(ICO_SETUP, "Label11", QStringLiteral("Color :"), {});
    ico_16 = radio(ICO_SETUP, "ico_16", QStringLiteral("16 Color"));
    ico_256 = radio(ICO_SETUP, "ico_256", QStringLiteral("256 Color"), true);
    ico_32 = radio(ICO_SETUP, "ico_32", QStringLiteral("16M Color"));
    // The sizes get a panel of their own so that they form a separate exclusive set. With
    // ICO_SETUP as their parent, choosing a size would clear the chosen colour depth.
    ico_size_panel = new QWidget(ICO_SETUP);
    ico_size_panel->setObjectName("ico_size_panel");
    Label10 = label(ico_size_panel, "Label10", QStringLiteral("Size :"), {});
    ico_size_16 = radio(ico_size_panel, "ico_size_16", QStringLiteral("16*16"));
    ico_size_32 = radio(ico_size_panel, "ico_size_32", QStringLiteral("32*32"), true);
    ico_size_64 = radio(ico_size_panel, "ico_size_64", QStringLiteral("64*64"));

    // WebP: the quality bar as JPEG's, and lossless, which makes the bar meaningless.
    webp_setup = group(this, "webp_setup");
    webp_quality_label = label(webp_setup, "webp_quality_label", QString(), {});
    webp_quality = scrollBar(webp_setup, "webp_quality", 1, 100, kWebpDefaultQuality);
    webp_low_high =
        endWords(webp_setup, "webp_low_high", QStringLiteral("Low"), QStringLiteral("High"));
    webp_lossless = checkBox(webp_setup, "webp_lossless", QStringLiteral("Lossless"), false);

    // AVIF: quality and the encoder's speed.
    avif_setup = group(this, "avif_setup");
    avif_quality_label = label(avif_setup, "avif_quality_label", QString(), {});
    avif_quality = scrollBar(avif_setup, "avif_quality", 1, 100, kAvifDefaultQuality);
    avif_speed_label = label(avif_setup, "avif_speed_label", QString(), {});
    avif_speed = scrollBar(avif_setup, "avif_speed", kAvifSlowestSpeed, kAvifFastestSpeed,
                           kAvifDefaultSpeed);

    // Animated GIF.
    gif_setup = group(this, "gif_setup");
    Label12 = label(gif_setup, "Label12", QString(), {});
    Label1 = endWords(gif_setup, "Label1", QStringLiteral("Fast"), QStringLiteral("Slow"));
    // Positions 1 to 500 stand for 0.01 to 5 seconds.
    ScrollBar1 = scrollBar(gif_setup, "ScrollBar1", 1, 500, kDefaultDelayPosition);
    Label14 = label(gif_setup, "Label14", QStringLiteral("Quality :"), {});
    ComboBox2 = new QComboBox(gif_setup);
    ComboBox2->setObjectName("ComboBox2");
    for (const char* text : kGifQualityTexts)
        ComboBox2->addItem(QString::fromLatin1(text));
    DitherColor = checkBox(gif_setup, "DitherColor", QStringLiteral("Dither Color"), true);
    // Hidden holder of the delay as text. ScrollBar1Change() writes it, and currentOptions() and
    // gifDelayText() read it.
    ani_delay = new QLineEdit(gif_setup);
    ani_delay->setObjectName("ani_delay");
    ani_delay->hide();

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName("Button1");
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName("Button2");
    Button2->setCursor(Qt::PointingHandCursor);
    // A push button in a QDialog is autoDefault from the start and would take over Enter when it
    // has the focus. With that off, Enter on a focused Cancel still goes to OK.
    Button2->setAutoDefault(false);
    // Enter presses OK wherever the focus is.
    Button1->setDefault(true);
}

// Works in three steps, each relying on the one before: fixed places, then rows that flow by
// width, then controls whose place is computed from neighbours already placed. Coordinates are
// relative to the parent, so those inside a group start at the group's corner.
void TForm_Format::placeControls() {
    const auto inGroup = [](QGroupBox* g, int height) {
        return ControlPlace{g, kGroupPlace.x(), kGroupPlace.y(), kGroupWidth, height};
    };
    placeAll({
        {Bevel1, 8, 8, 417, 136},
        // A substituted font may be wider than the one the layout was drawn for; the label
        // then grows to the left so it never runs under the list.
        {Label2, std::min(38, 97 - Label2->width()), 34, kOwnSize, kOwnSize},
        {ComboBox1, 101, 31, 281, 22},
        inGroup(jpeg_setup, 65),
        {Label8, 10, 16, kOwnSize, kOwnSize},
        {Label6, 10, 33, kOwnSize, kOwnSize},
        {jpeg_quality, 28, 32, 218, 16},
        {Label7, 250, 33, kOwnSize, kOwnSize},
        {Label5, 28, 48, 218, 15},
        inGroup(bmp_setup, 57),
        inGroup(tga_setup, 57),
        inGroup(TIF_SETUP, 57),
        {Label9, 10, 19, kOwnSize, kOwnSize},
        inGroup(ICO_SETUP, 74),
        inGroup(webp_setup, 65),
        {webp_quality_label, 10, 16, kOwnSize, kOwnSize},
        {webp_quality, 10, 32, 160, 16},
        {webp_low_high, 10, 48, 160, 15},
        inGroup(avif_setup, 82),
        {avif_quality_label, 10, 16, kOwnSize, kOwnSize},
        {avif_quality, 10, 32, 261, 16},
        {avif_speed_label, 10, 50, kOwnSize, kOwnSize},
        {avif_speed, 10, 64, 261, 16},
        inGroup(gif_setup, 82),
        {Label12, 10, 16, kOwnSize, kOwnSize},
        {Label1, 10, 30, 261, 15},
        {ScrollBar1, 10, 45, 261, 16},
        {Label14, 10, 65, kOwnSize, kOwnSize},
        {Button1, 143, 160, 75, 25},
        {Button2, 246, 160, 75, 25},
    });

    // Rows of radio buttons and check boxes flow from the group's left edge. In the icon's
    // group the rows stand one radio button's height apart.
    const int rowStep = ico_16->height() + 1;
    placeRow({bmp_bw, bmp_bw1, bmp_16}, 16);
    placeRow({bmp_256, bmp_24}, 36);
    placeRow({tga_bw, tga_256}, 16);
    placeRow({tga_24, tga_comession}, 36);
    placeRow({TIF_BW, TIF_256, TIF_24}, 37);
    placeRow({ico_tc}, 14);
    // With radio buttons 17 pixels high rowStep is 18, and the icon's rows stand at 14, 32 and 50.
    // The last then ends at 67, inside the group's 74.
    placeRow({Label11, ico_16, ico_256, ico_32}, 14 + rowStep);
    // The top is 0 because these controls lie in ico_size_panel, which is itself moved to the
    // third row below.
    placeRow({Label10, ico_size_16, ico_size_32, ico_size_64}, 0);

    // Places that follow the controls placed above: lists after their captions, boxes at
    // their group's right end.
    const int ditherLeft = kGroupWidth - 8 - DitherColor->width();
    // QRect::right() is left + width - 1, so adding 6 leaves 5 free pixels. A Label14 42 pixels
    // wide at x 10 has its right at 51, and the list starts at 57.
    const int gifListLeft = Label14->geometry().right() + 6;
    // ComboBox2 takes the width left between its caption and DitherColor. With a check box 90
    // pixels wide, ditherLeft is 281 - 8 - 90 = 183, and a list starting at 57 gets 183 - 6 - 57 =
    // 120.
    placeAll({
        {TIF_COMBOBOX1, Label9->geometry().right() + 6, 15, 130, 20},
        {ico_c, ico_tc->geometry().right() + 8, 15, 57, 17},
        {ico_size_panel, 0, 14 + 2 * rowStep, kGroupWidth, ico_16->height()},
        {webp_lossless, kGroupWidth - 8 - webp_lossless->width(), 31, kOwnSize, kOwnSize},
        {DitherColor, ditherLeft, 63, kOwnSize, kOwnSize},
        {ComboBox2, gifListLeft, 61, ditherLeft - 6 - gifListLeft, 19},
    });
    // The two radio rows of the icon line up under each other.
    for (auto [top, bottom] : {std::pair{ico_16, ico_size_16}, std::pair{ico_256, ico_size_32},
                               std::pair{ico_32, ico_size_64}})
        bottom->move(top->x(), bottom->y());
    // Has to follow the placement above, since the text area is measured from the list's real
    // width.
    fitListFont(ComboBox2);
}

// Connects just the controls whose change alters something else in the dialog. Radio buttons,
// DitherColor, ComboBox2 and TIF_COMBOBOX1 need no handler because currentOptions() reads their
// state directly.
void TForm_Format::connectControls() {
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    connect(jpeg_quality, &QScrollBar::valueChanged, this, [this] { jpeg_qualityChange(); });
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(webp_quality, &QScrollBar::valueChanged, this, [this] { webp_qualityChange(); });
    connect(webp_lossless, &QCheckBox::toggled, this, [this] { webp_losslessClick(); });
    connect(avif_quality, &QScrollBar::valueChanged, this, [this] { avif_qualityChange(); });
    connect(avif_speed, &QScrollBar::valueChanged, this, [this] { avif_speedChange(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// Selects the stored format, or entry 0 when the value is missing, is not a number or names no
// format. " 3 " is trimmed and read as 3, while "abc" fails to convert and gives 0.
void TForm_Format::FormCreate(const QString& settingsFolder) {
    const SetupIni ini(settingsFolder);
    const QString stored = ini.readString(QStringLiteral("OutputFormat"), QStringLiteral("0"));
    bool ok = false;
    const int index = stored.trimmed().toInt(&ok);
    // The test asks whether the optional holds a format, not whether the format is nonzero, so
    // index 0 passes.
    ComboBox1->setCurrentIndex(ok && pictureFormatFromIndex(index) ? index : 0);
    // Called directly because setCurrentIndex() emits no signal when the index stays the same, as
    // it does for entry 0 in a freshly filled list.
    showGroupOfSelection();
}

bool TForm_Format::event(QEvent* e) {
    // The labels and the visible group are brought up to date before the settings dialog
    // takes its snapshot on the same activation.
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return SettingsDialog::event(e);
}

// Runs on each activation, also when the user returns from another window. It may do so because it
// derives texts, enabled states and visibility from the controls and changes no option.
void TForm_Format::FormActivate() {
    jpeg_qualityChange();
    webp_qualityChange();
    webp_losslessClick();
    avif_qualityChange();
    avif_speedChange();
    showGroupOfSelection();
}

void TForm_Format::saveExtraState() {
    m_savedSwatch = ico_c->colour();
}

void TForm_Format::restoreExtraState() {
    // A default QColor is invalid, so a restore with no colour saved before leaves the swatch as
    // it is.
    if (m_savedSwatch.isValid()) ico_c->setColour(m_savedSwatch);
}

// Hides all groups first, so that at most one is visible in the shared place. A new panel needs an
// entry in this list as well as a case below, or it would stay on screen after the format changes.
void TForm_Format::showGroupOfSelection() {
    for (QGroupBox* g : {jpeg_setup, bmp_setup, tga_setup, TIF_SETUP, ICO_SETUP, gif_setup,
                         webp_setup, avif_setup})
        g->hide();
    QGroupBox* shown = nullptr;
    switch (pictureFormatInfo(pictureFormat()).panel) {
    case FormatPanel::Jpeg:
        shown = jpeg_setup;
        break;
    case FormatPanel::Bmp:
        shown = bmp_setup;
        break;
    case FormatPanel::AnimatedGif:
        shown = gif_setup;
        break;
    case FormatPanel::Targa:
        shown = tga_setup;
        break;
    case FormatPanel::Tiff:
        shown = TIF_SETUP;
        break;
    case FormatPanel::Icon:
        shown = ICO_SETUP;
        break;
    case FormatPanel::WebP:
        shown = webp_setup;
        break;
    case FormatPanel::Avif:
        shown = avif_setup;
        break;
    // A format without options shows no group at all.
    case FormatPanel::None:
        break;
    }
    if (shown) {
        shown->move(kGroupPlace);
        shown->show();
    }
}

void TForm_Format::ComboBox1Change() {
    showGroupOfSelection();
}

void TForm_Format::jpeg_qualityChange() {
    Label8->setText(QStringLiteral("Quality : ") + QString::number(jpeg_quality->value()));
    // The label does not follow its text by itself. Without this, "Quality : 100" could be cut off
    // at the width of a shorter number.
    Label8->adjustSize();
}

void TForm_Format::webp_qualityChange() {
    webp_quality_label->setText(QStringLiteral("Quality : ") +
                                QString::number(webp_quality->value()));
    webp_quality_label->adjustSize();
}

void TForm_Format::webp_losslessClick() {
    // A lossless picture keeps every pixel: the quality has nothing to choose.
    const bool lossy = !webp_lossless->isChecked();
    // Disabling keeps the bar's value, so the earlier quality is back when Lossless is unticked.
    webp_quality->setEnabled(lossy);
    webp_quality_label->setEnabled(lossy);
    webp_low_high->setEnabled(lossy);
}

void TForm_Format::avif_qualityChange() {
    avif_quality_label->setText(QStringLiteral("Quality : ") +
                                QString::number(avif_quality->value()));
    avif_quality_label->adjustSize();
}

// The text names 0 and 10 as the ends of the scale, so it has to agree with kAvifSlowestSpeed and
// kAvifFastestSpeed, which set the bar's range.
void TForm_Format::avif_speedChange() {
    avif_speed_label->setText(QStringLiteral("Speed : ") + QString::number(avif_speed->value()) +
                              QStringLiteral(" (0 smallest file, 10 fastest)"));
    avif_speed_label->adjustSize();
}

// Turns the bar's hundredths into seconds in the shortest form: 10 gives 0.1 and 250 gives 2.5.
// The decimal sign is that of the default locale, for example "0,1" in German, and
// currentOptions() must read the text back with the same locale.
void TForm_Format::ScrollBar1Change() {
    const QString delay =
        QLocale().toString(ScrollBar1->value() / 100.0, 'g', QLocale::FloatingPointShortest);
    ani_delay->setText(delay);
    Label12->setText(delayLabelText(delay));
    Label12->adjustSize();
}

void TForm_Format::ico_cMouseDown() {
    // The colour matters just for a transparent icon, so a press does nothing while ico_tc is
    // unticked. An empty chooser also leaves the colour alone.
    if (!ico_tc->isChecked() || !m_chooseColour) return;
    if (const std::optional<QColor> chosen = m_chooseColour(ico_c->colour(), this))
        ico_c->setColour(*chosen);
}

void TForm_Format::Button1Click() {
    // The format is stored before anything else changes: when Setup.ini cannot be written
    // the dialog stays open with the button caption as it was, so a later Cancel leaves
    // caption and format in agreement.
    SetupIni ini(m_settingsFolder);
    if (!ini.writeInt(QStringLiteral("OutputFormat"), ComboBox1->currentIndex())) {
        if (m_reportError)
            m_reportError(this, QStringLiteral("Unable to write to ") + ini.fileName());
        // Leaves without calling setAccepted() or accept(), so the user can try again or cancel.
        return;
    }
    // The flag and the caption signal come before accept(), which hides the dialog and emits its
    // own signals. Code reacting to those finds both up to date.
    setAccepted(true);
    emit formatCaptionChanged(buttonCaption());
    accept();
}

// Writes nothing to Setup.ini and emits no caption, so the stored format stays as it was.
void TForm_Format::Button2Click() {
    setAccepted(false);
    reject();
}

// Reads the list as it stands now, whether or not OK has been pressed. An index without a format,
// such as -1 for no selection, gives Jpeg.
PictureFormat TForm_Format::pictureFormat() const {
    return pictureFormatFromIndex(ComboBox1->currentIndex()).value_or(PictureFormat::Jpeg);
}

QString TForm_Format::buttonCaption() const {
    const std::string_view caption = pictureFormatCaption(pictureFormat());
    return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

// The text is in the default locale's notation, so a caller that needs the number has to parse it
// with that locale.
QString TForm_Format::gifDelayText() const {
    return ani_delay->text();
}

// Collects the options of all the groups, not just the visible one, so the result does not depend
// on the selected format. Each group has a fallback, and no control state makes the call fail.
FormatOptions TForm_Format::currentOptions() const {
    FormatOptions o;
    o.jpegQuality = jpeg_quality->value();

    if (bmp_bw->isChecked())
        o.bmpDepth = BmpDepth::BlackWhite;
    else if (bmp_bw1->isChecked())
        o.bmpDepth = BmpDepth::BlackWhiteDithered;
    else if (bmp_16->isChecked())
        o.bmpDepth = BmpDepth::Colors16;
    else if (bmp_256->isChecked())
        o.bmpDepth = BmpDepth::Colors256;
    else
        o.bmpDepth = BmpDepth::TrueColor24;

    if (tga_bw->isChecked())
        o.targaDepth = TargaDepth::Monochrome;
    else if (tga_256->isChecked())
        o.targaDepth = TargaDepth::Colors256;
    else
        o.targaDepth = TargaDepth::TrueColor24;
    o.targaCompression = tga_comession->isChecked();

    if (TIF_BW->isChecked())
        o.tiffDepth = TiffDepth::Monochrome;
    else if (TIF_256->isChecked())
        o.tiffDepth = TiffDepth::Colors256;
    else
        o.tiffDepth = TiffDepth::TrueColor24;
    const int compression = TIF_COMBOBOX1->currentIndex();
    // An index of -1, for a list with no selection, becomes None rather than being cast to a value
    // outside the enum.
    o.tiffCompression = compression >= 0 && compression <= 3
                            ? static_cast<TiffCompression>(compression)
                            : TiffCompression::None;

    // 32 is both the preselected size and the result when neither 16 nor 64 is checked.
    o.iconSizePx = ico_size_16->isChecked() ? 16 : ico_size_64->isChecked() ? 64 : 32;
    if (ico_16->isChecked())
        o.iconDepth = IconDepth::Colors16;
    else if (ico_32->isChecked())
        o.iconDepth = IconDepth::TrueColor32;
    else
        o.iconDepth = IconDepth::Colors256;
    o.iconTransparent = ico_tc->isChecked();
    const QColor swatch = ico_c->colour();
    // Each channel is between 0 and 255, so the narrowing casts lose nothing. The colour's alpha
    // is not carried over.
    o.iconTransparentColor = {static_cast<uint8_t>(swatch.red()),
                              static_cast<uint8_t>(swatch.green()),
                              static_cast<uint8_t>(swatch.blue())};

    const int quality = ComboBox2->currentIndex();
    o.gifQuality = quality >= 0 && quality < static_cast<int>(kGifQualityTexts.size())
                       ? static_cast<GifQuality>(quality)
                       : GifQuality::Best;
    o.gifDither = DitherColor->isChecked();
    bool ok = false;
    const double delay = QLocale().toDouble(ani_delay->text(), &ok);
    // QLocale can read "inf" and "nan" as numbers, so a successful conversion is not enough.
    // Those, like unreadable text, give 0.1 seconds.
    o.gifDelaySeconds = ok && std::isfinite(delay) ? delay : kDefaultDelaySeconds;

    // The quality is passed on even when lossless is set, so whoever uses the options has to look
    // at webpLossless as well.
    o.webpQuality = webp_quality->value();
    o.webpLossless = webp_lossless->isChecked();
    o.avifQuality = avif_quality->value();
    o.avifSpeed = avif_speed->value();
    return o;
}

// An empty chooser is allowed; a press on the swatch then does nothing.
void TForm_Format::setColourChooser(ColourChooser chooser) {
    m_chooseColour = std::move(chooser);
}

// With an empty reporter a failed write to Setup.ini shows no message, but the dialog still stays
// open.
void TForm_Format::setErrorReporter(ErrorReporter reporter) {
    m_reportError = std::move(reporter);
}

} // namespace kv
