// The main window's controls: they are made in the order they stack in, then placed from
// one table per panel (the design place at 903 x 669 and the edges each keeps its distance
// to), then wired to the window's handlers.
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "app/main_window.h"
#include "app/main_window_layout.h"
#include "app/product.h"
#include "controls/artwork.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "preview/display_widget.h"
#include "preview/playback_controller.h"
#include "range/position_bar_controller.h"

namespace kv {
namespace {

using namespace main_window_layout;

const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QColor& colour,
                  bool bold, const char* family = "MS Sans Serif") {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // The family is asked for first; where it is missing, a font of the same metrics
    // (Liberation Sans is metric-compatible with Arial) keeps the texts within their places.
    QFont f;
    f.setFamilies({QString::fromLatin1(family), "Liberation Sans", "Arial"});
    f.setPixelSize(16);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->adjustSize();
    return l;
}

QLineEdit* makeField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setEnabled(false);
    // Clicks fall through to the field picture beneath, as on a disabled edit.
    e->setAttribute(Qt::WA_TransparentForMouseEvents);
    e->setCursor(Qt::PointingHandCursor);
    e->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(42,43,48); color: silver; "
                                    "border: none; font-family: 'MS Sans Serif'; "
                                    "font-size: 11px; }"));
    return e;
}

// A picture button of the given size with its artwork; the hint is its tool tip.
TDaxButton* makeButton(QWidget* parent, const char* name, QSize size, const char* hint) {
    auto* b = new TDaxButton(parent);
    b->setObjectName(name);
    b->resize(size);
    b->setPicture(artwork::strip(name, size));
    if (hint) {
        b->setToolTip(hint);
        b->setAccessibleName(hint);
    }
    return b;
}

// A setting button: its caption is the setting's value.
TDaxButton* makeSettingButton(QWidget* parent, const char* name, const char* caption) {
    TDaxButton* b = makeButton(parent, name, {160, 60}, nullptr);
    b->setMYText(caption);
    b->setMYTextSize(23);
    b->setMYTextTop_Space(5);
    return b;
}

PictureBox* makePicture(QWidget* parent, const char* name, QSize size) {
    auto* p = new PictureBox(parent);
    p->setObjectName(name);
    p->setPicture(artwork::picture(name, size));
    return p;
}

// A range marker: a panel holding its picture.
QWidget* makeMarker(QWidget* parent, const char* name, const char* hint, const char* pictureName,
                    PictureBox*& picture) {
    auto* marker = new QWidget(parent);
    marker->setObjectName(name);
    marker->setCursor(Qt::PointingHandCursor);
    marker->setToolTip(hint);
    picture = makePicture(marker, pictureName, {10, 19});
    picture->setGeometry(0, 0, 10, 19);
    return marker;
}

constexpr unsigned kAllSides = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
constexpr unsigned kStretches = AnchorLeft | AnchorTop | AnchorRight;
constexpr unsigned kRightEdge = AnchorTop | AnchorRight;

// Where the range times start: they end where the range button begins, whatever the
// font's width, and never start right of their design place.
constexpr int kRangeTextRight = 861;
int rangeTextLeft(const QLabel* label, int designLeft) {
    return std::min(designLeft, kRangeTextRight - label->width());
}

} // namespace

void TForm1::buildLayout() {
    createControls();
    placeControls();
    m_bar = new PositionBarController({Image9, Image_pro, work_image, Panel1, Panel2, Label11},
                                      Panel5, *m_bottomLayout, m_clip, this);
    Timer1 = m_playback->timer();

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction("Product overview", this, [this] { openUrl(product::kProductUrl); });
    PopupMenu->addAction("Support via email", this, [this] { openUrl(product::kSupportMail); });
    PopupMenu->addAction("Support via Twitter", this, [this] { openUrl(product::kTwitterUrl); });
    PopupMenu->addAction("About", this, [this] { emit aboutRequested(); });
    connectControls();
}

void TForm1::createControls() {
    Panel4 = new QWidget(this);
    Panel4->setObjectName("Panel4");
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel5 = new QWidget(this);
    Panel5->setObjectName("Panel5");

    // Top bar.
    Image7 = makePicture(Panel4, "Image7", kTopDesign);
    Label7 = makeLabel(Panel4, "Label7", "Load Video:", Qt::white, true, "Microsoft Sans Serif");
    Image1 = makePicture(Panel4, "Image1", {553, 21});
    Image1->setCursor(Qt::PointingHandCursor);
    Image10 = makePicture(Panel4, "Image10", {8, 21});
    path = makeField(Panel4, "path");
    path->setText("Please click the right \"Load\" button to add your video.");
    OPEN_BUTTON = makeButton(Panel4, "OPEN_BUTTON", {62, 21}, "Load a video (Ctrl+O)");
    DaxButton4 = makeButton(Panel4, "DaxButton4", {42, 31}, "Help");
    DaxButton3 = makeButton(Panel4, "DaxButton3", {42, 31}, "Menu");

    // Preview.
    Display = new DisplayWidget(Panel3);
    Display->setObjectName("Display");

    // Bottom panel.
    Image8 = makePicture(Panel5, "Image8", kBottomDesign);
    Label8 = makeLabel(Panel5, "Label8", "Original Info: Unknown", kGrey, false);
    Label9 = makeLabel(Panel5, "Label9", "Start point: 00:00:00", kGrey, false);
    Label12 = makeLabel(Panel5, "Label12", "End point: 00:00:00", kGrey, false);
    Label13 = makeLabel(Panel5, "Label13", QString(), kGrey, false);
    Label13->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    STOP_BUTTON = makeButton(Panel5, "STOP_BUTTON", {38, 55}, "Stop");
    PREV_BUTTON = makeButton(Panel5, "PREV_BUTTON", {38, 55}, "Previous frame");
    PAUSE_BUTTON = makeButton(Panel5, "PAUSE_BUTTON", {49, 55}, "Pause");
    PLAY_BUTTON = makeButton(Panel5, "PLAY_BUTTON", {49, 55}, "Play");
    NEXT_BUTTON = makeButton(Panel5, "NEXT_BUTTON", {38, 55}, "Next frame");
    CAP_BUTTON = makeButton(Panel5, "CAP_BUTTON", {38, 55}, "Capture");
    // The bar and the progress strip are drawn 2 pixels high at y 7 but take clicks over
    // 12 pixels around it; a click on the played part acts as one on the bar.
    Image9 = makePicture(Panel5, "Image9", {869, 2});
    Image9->setDrawnBand(5, 2);
    Image_pro = makePicture(Panel5, "Image_pro", {300, 2});
    Image_pro->setDrawnBand(5, 2);
    work_image = makePicture(Panel5, "work_image", {867, 4});
    Panel1 = makeMarker(Panel5, "Panel1", "Start", "Image3", Image3);
    Panel2 = makeMarker(Panel5, "Panel2", "End", "Image4", Image4);
    Label11 = makeLabel(Panel5, "Label11", "0%", kGrey, false);
    // The percentage runs between the bar and the transport buttons: its line may be at
    // most 14 pixels high.
    QFont percentFont = Label11->font();
    while (percentFont.pixelSize() > 8 && QFontMetrics(percentFont).height() > 14)
        percentFont.setPixelSize(percentFont.pixelSize() - 1);
    Label11->setFont(percentFont);
    Label11->adjustSize();
    DaxButton2 = makeSettingButton(Panel5, "DaxButton2", "None");
    DaxButton5 = makeSettingButton(Panel5, "DaxButton5", "None");
    DaxButton7 = makeSettingButton(Panel5, "DaxButton7", "None");
    DaxButton6 = makeSettingButton(Panel5, "DaxButton6", "JPG");
    DaxButton2->setToolTip("Output size and resampling");
    DaxButton5->setToolTip("Colour effect");
    DaxButton7->setToolTip("Images per second");
    DaxButton6->setToolTip("Picture format and its options");
    RUN_BUTTON = makeButton(Panel5, "RUN_BUTTON", {160, 60}, "Convert the range into pictures");
    cancel_run = makeButton(Panel5, "cancel_run", {160, 60}, "Cancel the conversion");
    DaxButton8 = makeButton(Panel5, "DaxButton8", {23, 23}, "Type the start and end point");
    Label6 = makeLabel(Panel5, "Label6", "Output Folder:", kSilver, true, "Microsoft Sans Serif");
    Image11 = makePicture(Panel5, "Image11", {753, 21});
    Image11->setCursor(Qt::PointingHandCursor);
    Image12 = makePicture(Panel5, "Image12", {8, 21});
    Edit1 = makeField(Panel5, "Edit1");
    DaxButton1 = makeButton(Panel5, "DaxButton1", {24, 21}, "Choose the output folder");

    // Screen readers name each picture button by its hint or by the words on its picture.
    const std::pair<QWidget*, const char*> spokenNames[] = {
        {OPEN_BUTTON, "Load"},
        {RUN_BUTTON, "Convert"},
        {cancel_run, "Cancel"},
        {DaxButton2, "Resize (Resolution)"},
        {DaxButton5, "Effect"},
        {DaxButton7, "Frame Rate (Total Frames)"},
        {DaxButton6, "Output Format"},
        {DaxButton8, "Start point, End point"},
        {DaxButton1, "Output Folder"},
        {Panel1, "Start"},
        {Panel2, "End"},
    };
    for (const auto& [w, name] : spokenNames)
        w->setAccessibleName(QString::fromLatin1(name));
}

void TForm1::placeControls() {
    m_topLayout = std::make_unique<AnchorLayout>(kTopDesign);
    m_topLayout->addAll({
        {Image7, 0, 0, kTopDesign.width(), kTopDesign.height(), kAllSides},
        {Label7, 8, 9, kOwnSize, kOwnSize},
        {Image1, 98, 7, 553, 21, kStretches},
        {Image10, 98, 7, 8, 21},
        // One pixel short of the Load button, which would otherwise cover its end.
        {path, 102, 9, 548, 18, kStretches},
        {OPEN_BUTTON, 650, 7, 62, 21, kRightEdge},
        {DaxButton4, 801, 2, 42, 31, kRightEdge},
        {DaxButton3, 843, 2, 42, 31, kRightEdge},
    });

    // The folder field starts after its caption: a caption wider than the room the layout
    // gives it moves the field's left end to the right.
    constexpr int kLabel6Left = 8;
    const int fieldShift = std::max(0, kLabel6Left + Label6->width() + 2 - 110);
    m_bottomLayout = std::make_unique<AnchorLayout>(kBottomDesign);
    m_bottomLayout->addAll({
        {Image8, 0, 0, kBottomDesign.width(), kBottomDesign.height(), kAllSides},
        {Label8, 8, 44, 700, kOwnSize},
        {Label9, rangeTextLeft(Label9, 746), 31, kOwnSize, kOwnSize, kRightEdge},
        {Label12, rangeTextLeft(Label12, 749), 53, kOwnSize, kOwnSize, kRightEdge},
        // The transport buttons are anchored to the bottom only: they keep their
        // place relative to the window's width.
        {STOP_BUTTON, 327, 25, 38, 55, AnchorBottom},
        {PREV_BUTTON, 367, 25, 38, 55, AnchorBottom},
        {PAUSE_BUTTON, 407, 25, 49, 55, AnchorBottom},
        {PLAY_BUTTON, 407, 25, 49, 55, AnchorBottom},
        // One pixel right of its table place, so the buttons keep apart at the
        // minimum width.
        {NEXT_BUTTON, 458, 25, 38, 55, AnchorBottom},
        {CAP_BUTTON, 498, 25, 38, 55, AnchorBottom},
        {Image9, 17, 2, 869, 12, kStretches},
        {Image_pro, 17, 2, 300, 12},
        {work_image, 18, 15, 867, 4, kStretches},
        {Panel1, 8, 10, 10, 19},
        {Panel2, 885, 10, 10, 19, kRightEdge},
        {Label11, 16, 11, 60, kOwnSize},
        {DaxButton2, 8, 90, 160, 60},
        {DaxButton5, 177, 90, 160, 60},
        {DaxButton7, 346, 90, 160, 60},
        {DaxButton6, 515, 90, 160, 60},
        {RUN_BUTTON, 734, 90, 160, 60, kRightEdge},
        {cancel_run, 734, 90, 160, 60, kRightEdge},
        {DaxButton8, 865, 39, 23, 23, AnchorRight | AnchorBottom},
        {Label6, kLabel6Left, 167, kOwnSize, kOwnSize},
        {Image11, 118 + fieldShift, 164, 753 - fieldShift, 21, kStretches},
        {Image12, 110 + fieldShift, 164, 8, 21},
        {Edit1, 114 + fieldShift, 166, 755 - fieldShift, 18, kStretches},
        {DaxButton1, 870, 164, 24, 21, kRightEdge},
    });

    // Stacking: the range button and the markers stay above the labels and the bar.
    DaxButton8->raise();
    Panel1->raise();
    Panel2->raise();
}

void TForm1::placePictureTime() {
    // Right of the capture button, on the two lines of the range texts and ending before
    // them (their left ends follow their own widths): the time above, the frame below.
    constexpr int kGap = 10;
    const int left = CAP_BUTTON->geometry().right() + 1 + kGap;
    const int right = std::min(Label9->x(), Label12->x()) - kGap;
    const int top = Label9->y();
    Label13->setGeometry(left, top, std::max(0, right - left),
                         Label12->geometry().bottom() + 1 - top);
}

void TForm1::connectControls() {
    // The caption names the loaded file in front of the program's name: the field holds
    // the loaded file's path, and is emptied when a load fails.
    connect(path, &QLineEdit::textChanged, this, [this](const QString& loaded) {
        setWindowTitle(loaded.isEmpty()
                           ? QString::fromUtf8(product::kName)
                           : QFileInfo(loaded).fileName() + QStringLiteral(" \u2014 ") +
                                 QString::fromUtf8(product::kName));
    });
    connect(DaxButton4, &TDaxButton::clicked, this, [this] { openHelp(); });
    connect(DaxButton3, &TDaxButton::clicked, this,
            [this] { PopupMenu->popup(DaxButton3->mapToGlobal(QPoint(0, 20))); });
    connect(Display, &DisplayWidget::paintRequested, this, [this] { DisplayPaint(); });
    connect(OPEN_BUTTON, &TDaxButton::clicked, this, [this] { OPEN_BUTTONClick(); });
    connect(PLAY_BUTTON, &TDaxButton::clicked, this, [this] { PLAY_BUTTONClick(); });
    connect(PAUSE_BUTTON, &TDaxButton::clicked, this, [this] { PAUSE_BUTTONClick(); });
    connect(STOP_BUTTON, &TDaxButton::clicked, this, [this] { STOP_BUTTONClick(); });
    connect(PREV_BUTTON, &TDaxButton::clicked, this, [this] { PREV_BUTTONClick(); });
    connect(NEXT_BUTTON, &TDaxButton::clicked, this, [this] { NEXT_BUTTONClick(); });
    connect(DaxButton1, &TDaxButton::clicked, this, [this] { DaxButton1Click(); });
    connect(Image11, &PictureBox::clicked, this, [this] { DaxButton1Click(); });
    connect(CAP_BUTTON, &TDaxButton::clicked, this, [this] { CAP_BUTTONClick(); });
    connect(RUN_BUTTON, &TDaxButton::clicked, this, [this] { RUN_BUTTONClick(); });
    connect(cancel_run, &TDaxButton::clicked, this, [this] { cancel_runClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Display, &DisplayWidget::clicked, this, [this] { DisplayClick(); });
    connect(Image9, &PictureBox::mousePressed, this,
            [this](Qt::MouseButton, QPoint pos) { Image9MouseDown(pos.x()); });
    connect(Image_pro, &PictureBox::mousePressed, this, [this](Qt::MouseButton, QPoint pos) {
        Image9MouseDown(pos.x() + Image_pro->x() - Image9->x());
    });
    connect(Image1, &PictureBox::clicked, this, [this] { OPEN_BUTTONClick(); });
}

} // namespace kv
