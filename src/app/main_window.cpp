#include "app/main_window.h"
#include "media/ff_decoder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QThread>

#include "app/about_dialog.h"
#include "app/confirm_dialog.h"
#include "app/file_dialogs.h"
#include "app/file_manager.h"
#include "app/message_box.h"
#include "app/product.h"
#include "clip/seek_forward.h"
#include "controls/artwork.h"
#include "controls/dark_style.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "encoder/encoder_job_window.h"
#include "imaging/effects.h"
#include "imaging/effects_dialog.h"
#include "imaging/size_dialog.h"
#include "output/extraction_job_window.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "preview/fit_rect.h"
#include "range/frames_dialog.h"
#include "range/position_bar_widget.h"
#include "range/time_dialog.h"

namespace kv {
namespace {

constexpr QSize kDesignClient{903, 669};
constexpr int kTopBarHeight = 34;
constexpr int kBottomHeight = 189;
constexpr QSize kTopDesign{903, kTopBarHeight};
constexpr QSize kBottomDesign{903, kBottomHeight};

const QColor kFieldColour(42, 43, 48);
const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);

QImage toQImage(const Picture& p) {
    const QImage::Format fmt =
        p.bytesPerPixel() == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888;
    return QImage(p.data(), p.width(), p.height(), static_cast<qsizetype>(p.stride()), fmt);
}

Picture fromQImage(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_BGR888);
    Picture p(img.width(), img.height(), 3);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(p.row(y), img.constScanLine(y), p.rowBytes());
    return p;
}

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

} // namespace

TForm1::LoopGuard::LoopGuard(TForm1& w) : m_w(w) {
    ++m_w.m_loopDepth;
}

TForm1::LoopGuard::~LoopGuard() {
    if (--m_w.m_loopDepth == 0 && m_w.m_closePending) {
        // Carry out the close asked for while the loop ran, once the stack has unwound.
        QTimer::singleShot(0, &m_w, [w = &m_w] { w->close(); });
    }
}

TForm1::TForm1(const StartupPaths& paths, QWidget* parent)
    : QWidget(parent), m_decoder(std::make_unique<TFFDecoder>()) {
    setObjectName("TForm1");
    setWindowTitle(product::kName);
    QFont f;
    f.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial"});
    f.setPixelSize(11);
    setFont(f);
    resize(kDesignClient);
    setMinimumSize(880, 500);
    // The preview covers the whole middle; nothing paints a blank background under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    buildLayout();
    FormCreate(paths);
    createDialogs();
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::buildLayout() {
    Panel4 = new QWidget(this);
    Panel4->setObjectName("Panel4");
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel5 = new QWidget(this);
    Panel5->setObjectName("Panel5");

    auto button = [](QWidget* parent, const char* name, QSize size, const char* hint) {
        auto* b = new TDaxButton(parent);
        b->setObjectName(name);
        b->resize(size);
        b->setPicture(artwork::strip(name, size));
        if (hint) {
            b->setToolTip(hint);
            b->setAccessibleName(hint);
        }
        return b;
    };
    auto picture = [](QWidget* parent, const char* name, QSize size) {
        auto* p = new PictureBox(parent);
        p->setObjectName(name);
        p->setPicture(artwork::picture(name, size));
        return p;
    };

    // Top bar.
    m_topLayout = std::make_unique<AnchorLayout>(kTopDesign);
    auto& top = *m_topLayout;
    Image7 = picture(Panel4, "Image7", kTopDesign);
    top.add(Image7, QRect({0, 0}, kTopDesign), AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    Label7 = makeLabel(Panel4, "Label7", "Load Video:", Qt::white, true, "Microsoft Sans Serif");
    top.add(Label7, QRect(QPoint(8, 9), Label7->size()));
    Image1 = picture(Panel4, "Image1", {553, 21});
    Image1->setCursor(Qt::PointingHandCursor);
    top.add(Image1, QRect(98, 7, 553, 21), AnchorLeft | AnchorTop | AnchorRight);
    Image10 = picture(Panel4, "Image10", {8, 21});
    top.add(Image10, QRect(98, 7, 8, 21));
    path = makeField(Panel4, "path");
    path->setText("Please click the right \"Load\" button to add your video.");
    // The caption names the loaded file in front of the program's name: the field holds
    // the loaded file's path, and is emptied when a load fails.
    connect(path, &QLineEdit::textChanged, this, [this](const QString& loaded) {
        setWindowTitle(loaded.isEmpty()
                           ? QString::fromUtf8(product::kName)
                           : QFileInfo(loaded).fileName() + QStringLiteral(" \u2014 ") +
                                 QString::fromUtf8(product::kName));
    });
    // One pixel short of the Load button, which would otherwise cover the field's end.
    top.add(path, QRect(102, 9, 548, 18), AnchorLeft | AnchorTop | AnchorRight);
    OPEN_BUTTON = button(Panel4, "OPEN_BUTTON", {62, 21}, nullptr);
    top.add(OPEN_BUTTON, QRect(650, 7, 62, 21), AnchorTop | AnchorRight);
    DaxButton4 = button(Panel4, "DaxButton4", {42, 31}, "Help");
    top.add(DaxButton4, QRect(801, 2, 42, 31), AnchorTop | AnchorRight);
    DaxButton3 = button(Panel4, "DaxButton3", {42, 31}, "Menu");
    top.add(DaxButton3, QRect(843, 2, 42, 31), AnchorTop | AnchorRight);

    // Preview.
    Display = new DisplayWidget(Panel3);
    Display->setObjectName("Display");

    // Bottom panel.
    m_bottomLayout = std::make_unique<AnchorLayout>(kBottomDesign);
    auto& bottom = *m_bottomLayout;
    Image8 = picture(Panel5, "Image8", kBottomDesign);
    bottom.add(Image8, QRect({0, 0}, kBottomDesign),
               AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    Label8 = makeLabel(Panel5, "Label8", "Original Info: Unknown", kGrey, false);
    bottom.add(Label8, QRect(QPoint(8, 44), QSize(700, Label8->height())));
    // The two range times end where the range button begins, whatever the font's width.
    constexpr int kRangeTextRight = 861;
    Label9 = makeLabel(Panel5, "Label9", "Start point: 00:00:00", kGrey, false);
    bottom.add(Label9,
               QRect(QPoint(std::min(746, kRangeTextRight - Label9->width()), 31), Label9->size()),
               AnchorTop | AnchorRight);
    Label12 = makeLabel(Panel5, "Label12", "End point: 00:00:00", kGrey, false);
    bottom.add(
        Label12,
        QRect(QPoint(std::min(749, kRangeTextRight - Label12->width()), 53), Label12->size()),
        AnchorTop | AnchorRight);

    // The transport buttons are anchored to the bottom only: they keep their place
    // relative to the window's width.
    STOP_BUTTON = button(Panel5, "STOP_BUTTON", {38, 55}, "Stop");
    bottom.add(STOP_BUTTON, QRect(327, 25, 38, 55), AnchorBottom);
    PREV_BUTTON = button(Panel5, "PREV_BUTTON", {38, 55}, "Previous frame");
    bottom.add(PREV_BUTTON, QRect(367, 25, 38, 55), AnchorBottom);
    PAUSE_BUTTON = button(Panel5, "PAUSE_BUTTON", {49, 55}, "Pause");
    bottom.add(PAUSE_BUTTON, QRect(407, 25, 49, 55), AnchorBottom);
    PLAY_BUTTON = button(Panel5, "PLAY_BUTTON", {49, 55}, "Play");
    bottom.add(PLAY_BUTTON, QRect(407, 25, 49, 55), AnchorBottom);
    NEXT_BUTTON = button(Panel5, "NEXT_BUTTON", {38, 55}, "Next frame");
    // One pixel right of its table place, so the buttons keep apart at the minimum width.
    bottom.add(NEXT_BUTTON, QRect(458, 25, 38, 55), AnchorBottom);
    CAP_BUTTON = button(Panel5, "CAP_BUTTON", {38, 55}, "Capture");
    bottom.add(CAP_BUTTON, QRect(498, 25, 38, 55), AnchorBottom);

    // The bar and the progress strip are drawn 2 pixels high at y 7 but take clicks over
    // 12 pixels around it; a click on the played part acts as one on the bar.
    Image9 = picture(Panel5, "Image9", {869, 2});
    Image9->setDrawnBand(5, 2);
    bottom.add(Image9, QRect(17, 2, 869, 12), AnchorLeft | AnchorTop | AnchorRight);
    Image_pro = picture(Panel5, "Image_pro", {300, 2});
    Image_pro->setDrawnBand(5, 2);
    bottom.add(Image_pro, QRect(17, 2, 300, 12));
    work_image = picture(Panel5, "work_image", {867, 4});
    bottom.add(work_image, QRect(18, 15, 867, 4), AnchorLeft | AnchorTop | AnchorRight);
    Panel1 = new QWidget(Panel5);
    Panel1->setObjectName("Panel1");
    Panel1->setCursor(Qt::PointingHandCursor);
    Panel1->setToolTip("Start");
    Image3 = picture(Panel1, "Image3", {10, 19});
    Image3->setGeometry(0, 0, 10, 19);
    bottom.add(Panel1, QRect(8, 10, 10, 19));
    Panel2 = new QWidget(Panel5);
    Panel2->setObjectName("Panel2");
    Panel2->setCursor(Qt::PointingHandCursor);
    Panel2->setToolTip("End");
    Image4 = picture(Panel2, "Image4", {10, 19});
    Image4->setGeometry(0, 0, 10, 19);
    bottom.add(Panel2, QRect(885, 10, 10, 19), AnchorTop | AnchorRight);
    Label11 = makeLabel(Panel5, "Label11", "0%", kGrey, false);
    // The percentage runs between the bar and the transport buttons: its line may be at
    // most 14 pixels high.
    QFont percentFont = Label11->font();
    while (percentFont.pixelSize() > 8 && QFontMetrics(percentFont).height() > 14)
        percentFont.setPixelSize(percentFont.pixelSize() - 1);
    Label11->setFont(percentFont);
    Label11->adjustSize();
    bottom.add(Label11, QRect(QPoint(16, 11), QSize(60, Label11->height())));

    auto settingButton = [&](const char* name, int left, const char* caption) {
        TDaxButton* b = button(Panel5, name, {160, 60}, nullptr);
        b->setMYText(caption);
        b->setMYTextSize(23);
        b->setMYTextTop_Space(5);
        bottom.add(b, QRect(left, 90, 160, 60));
        return b;
    };
    DaxButton2 = settingButton("DaxButton2", 8, "None");
    DaxButton5 = settingButton("DaxButton5", 177, "None");
    DaxButton7 = settingButton("DaxButton7", 346, "None");
    DaxButton6 = settingButton("DaxButton6", 515, "JPG");
    RUN_BUTTON = button(Panel5, "RUN_BUTTON", {160, 60}, nullptr);
    bottom.add(RUN_BUTTON, QRect(734, 90, 160, 60), AnchorTop | AnchorRight);
    cancel_run = button(Panel5, "cancel_run", {160, 60}, nullptr);
    bottom.add(cancel_run, QRect(734, 90, 160, 60), AnchorTop | AnchorRight);
    DaxButton8 = button(Panel5, "DaxButton8", {23, 23}, nullptr);
    bottom.add(DaxButton8, QRect(865, 39, 23, 23), AnchorRight | AnchorBottom);

    Label6 = makeLabel(Panel5, "Label6", "Output Folder:", kSilver, true, "Microsoft Sans Serif");
    bottom.add(Label6, QRect(QPoint(8, 167), Label6->size()));
    // The folder field starts after its caption: a caption wider than the room the layout
    // gives it moves the field's left end to the right.
    const int fieldShift = std::max(0, Label6->x() + Label6->width() + 2 - 110);
    Image11 = picture(Panel5, "Image11", {753, 21});
    Image11->setCursor(Qt::PointingHandCursor);
    bottom.add(Image11, QRect(118 + fieldShift, 164, 753 - fieldShift, 21),
               AnchorLeft | AnchorTop | AnchorRight);
    Image12 = picture(Panel5, "Image12", {8, 21});
    bottom.add(Image12, QRect(110 + fieldShift, 164, 8, 21));
    Edit1 = makeField(Panel5, "Edit1");
    bottom.add(Edit1, QRect(114 + fieldShift, 166, 755 - fieldShift, 18),
               AnchorLeft | AnchorTop | AnchorRight);
    DaxButton1 = button(Panel5, "DaxButton1", {24, 21}, nullptr);
    bottom.add(DaxButton1, QRect(870, 164, 24, 21), AnchorTop | AnchorRight);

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

    // Stacking: the range button and the markers stay above the labels and the bar.
    DaxButton8->raise();
    Panel1->raise();
    Panel2->raise();
    m_bar = new PositionBar({Image9, Image_pro, work_image, Panel1, Panel2, Label11}, Panel5,
                            bottom, m_clip, this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(200);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction("Product overview", this, [this] { openUrl(product::kProductUrl); });
    PopupMenu->addAction("Support via email", this, [this] { openUrl(product::kSupportMail); });
    PopupMenu->addAction("Support via Twitter", this, [this] { openUrl(product::kTwitterUrl); });
    PopupMenu->addAction("About", this, [this] { emit aboutRequested(); });

    connect(DaxButton4, &TDaxButton::clicked, this, [this] { openUrl(product::kTutorialUrl); });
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

void TForm1::createDialogs() {
    about_form = new Tabout_form(this);
    Form_sure = new Tsure_Form(this);

    Form_Effects = new TForm_Effects(this);
    connect(Form_Effects, &TForm_Effects::effectChosen, this,
            [this](const QString& caption) { DaxButton5->setMYText(caption); });
    connect(Form_Effects, &TForm_Effects::previewRedrawRequested, this, [this] {
        if (m_released) return;
        // Start from a fresh copy: the preview bitmap already carries the old effect.
        if (!m_decoder->CopyToBitmap(m_bitmap)) copyPlaceholder();
        FitDraw(m_bitmap);
    });
    connect(DaxButton5, &TDaxButton::clicked, this, [this] {
        Form_Effects->markCurrent(CurrentEffect(DaxButton5->MYText()));
        Form_Effects->showCentred(this);
    });

    Form_size = new TForm_size(m_clip, this);
    connect(Form_size, &TForm_size::sizeCaptionChanged, this,
            [this](const QString& caption) { DaxButton2->setMYText(caption); });
    connect(DaxButton2, &TDaxButton::clicked, this, [this] { Form_size->showCentred(this); });

    Form_frames = new TForm_frames(m_clip, this);
    connect(Form_frames, &TForm_frames::countCaptionChanged, this,
            [this](const QString& caption) { DaxButton7->setMYText(caption); });
    connect(DaxButton7, &TDaxButton::clicked, this, [this] { Form_frames->showCentred(this); });

    Form_Format = new TForm_Format(m_settingsFolder, this);
    DaxButton6->setMYText(Form_Format->buttonCaption());
    connect(Form_Format, &TForm_Format::formatCaptionChanged, this,
            [this](const QString& caption) { DaxButton6->setMYText(caption); });
    connect(DaxButton6, &TDaxButton::clicked, this, [this] { Form_Format->showCentred(this); });

    Form_time = new TForm_time(m_clip, this);
    connect(Form_time, &TForm_time::seekRequested, this, [this](int64_t t) { MYSeek(t); });
    connect(Form_time, &TForm_time::rangeChanged, this,
            [this](const QString& start, const QString& end) {
                PlaceRangeMarkers();
                UpdateProgressStrip(m_clip.RangeStartUs);
                RecountOutputFrames();
                Label9->setText(start);
                Label9->adjustSize();
                Label12->setText(end);
                Label12->adjustSize();
            });
    connect(DaxButton8, &TDaxButton::clicked, this, [this] { Form_time->openForRange(this); });
    connect(this, &TForm1::aboutRequested, this, [this] { about_form->showCentred(this); });
    m_encoderJob = new EncoderJobWindow(*this);
    m_extractionJob = new ExtractionJobWindow(*this, *m_bar, *m_encoderJob);

    // One look for the whole program.
    for (QWidget* w :
         std::initializer_list<QWidget*>{this, PopupMenu, about_form, Form_sure, Form_Effects,
                                         Form_size, Form_frames, Form_Format, Form_time})
        darkstyle::apply(w);
}

Effect TForm1::chosenEffect() const {
    return effectFromCaption(DaxButton5->MYText().toStdString());
}

SizeChoice TForm1::sizeChoice() const {
    return Form_size->sizeChoice();
}

void TForm1::DaxButton1Click() {
    // The folder browser always starts at the root, whatever folder is set.
    const QString chosen = FileDialogs::getExistingDirectory(this, "Please select path:", "/");
    QApplication::processEvents();
    if (chosen.isEmpty()) return;
    Edit1->setText(withTrailingSeparator(chosen));
    SetupIni(m_settingsFolder).writeString("OutputDir", Edit1->text());
}

void TForm1::openUrl(const char* url) {
    FileManager::openAddress(QString::fromUtf8(url), this);
}

void TForm1::FormCreate(const StartupPaths& paths) {
    // 1-4: the settings folder, created with its parents (the executable's folder if not).
    m_settingsFolder = SettingsFolderFor(paths);
    m_exeDir = paths.exeDir;
    // 2-3: files may be dropped on the window; the display-only fields pass clicks on.
    setAcceptDrops(true);

    // 5: the FFmpeg libraries, from LibAV beside the executable (or the system).
    auto& loader = TFFLoader::instance();
    if (!loader.AVLibLoaded(EncoderLibraries) &&
        !loader.LoadAVLib((withTrailingSeparator(paths.exeDir) + "LibAV").toStdString(),
                          EncoderLibraries)) {
        MessageBox::information(nullptr, "Initialization failed, please reinstall! Code=001");
        m_initialised = false;
        return;
    }

    // 6: the mouse observer the range markers work through.
    m_mouseHook.install([this](MouseAction a, Qt::MouseButton b, QPoint g, QWidget* t) {
        MouseObserved(a, b, g, t);
    });
    qApp->installEventFilter(this);

    // 7-8.
    m_settingsFolder = withTrailingSeparator(m_settingsFolder);
    mtv.clear();
    m_clip = ClipState{};
    JobRunning = false;
    Playing = false;

    // 10-11.
    for (TDaxButton* b :
         {PLAY_BUTTON, PAUSE_BUTTON, STOP_BUTTON, PREV_BUTTON, NEXT_BUTTON, CAP_BUTTON})
        b->setEnabled(false);
    for (TDaxButton* b : {DaxButton2, DaxButton5, DaxButton7, DaxButton6, DaxButton8, RUN_BUTTON})
        b->setEnabled(false);
    cancel_run->move(RUN_BUTTON->pos());
    cancel_run->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(Image9), static_cast<QWidget*>(Image_pro),
          static_cast<QWidget*>(work_image), Panel1, Panel2, static_cast<QWidget*>(Label11)})
        w->hide();

    // 12: the preview starts with the placeholder picture.
    m_placeholder = fromQImage(artwork::placeholder());
    m_bitmap = m_placeholder;

    // 13: the output folder.
    Edit1->setText(m_settingsFolder);
    Edit1->setText(withTrailingSeparator(
        SetupIni(m_settingsFolder).readString("OutputDir", m_settingsFolder)));
    m_initialised = true;
}

void TForm1::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_lastState = windowState();
        FormShow();
    }
}

void TForm1::FormShow() {
    if (QScreen* s = screen()) {
        const QRect area = s->geometry();
        const QRect outer = frameGeometry();
        move(area.left() + area.width() / 2 - outer.width() / 2,
             area.top() + area.height() / 2 - outer.height() / 2);
    }
    raise();
    activateWindow();
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (m_loopDepth > 0) {
        // A loop (playback, a forward seek, the job) is still on the stack: tell it to end
        // and close once it has returned.
        Playing = false;
        Timer1->stop();
        CancelRequested = true;
        EscapeHeld = true;
        m_closePending = true;
        e->ignore();
        return;
    }
    FormCloseQuery();
    e->accept();
}

bool TForm1::FormCloseQuery() {
    Playing = false;
    Timer1->stop();
    m_decoder->CloseFile();
    m_bitmap = Picture();
    m_mouseHook.remove();
    qApp->removeEventFilter(this);
    m_released = true;
    return true;
}

void TForm1::FormDestroy() {
    m_encoderJob->shutdown();
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int w = width(), h = height();
    Panel4->setGeometry(0, 0, w, kTopBarHeight);
    Panel5->setGeometry(0, h - kBottomHeight, w, kBottomHeight);
    Panel3->setGeometry(0, kTopBarHeight, w, std::max(0, h - kTopBarHeight - kBottomHeight));
    Display->setGeometry(0, 0, Panel3->width(), Panel3->height());
    m_topLayout->apply(Panel4->size());
    m_bottomLayout->apply(Panel5->size());
    cancel_run->move(RUN_BUTTON->pos());
    // A maximise, minimise or restore changes the window state; a border drag does not.
    if (windowState() != m_lastState) SysCommandResize = true;
    m_lastState = windowState();
    // Maximize, minimize and restore keep playback advancing.
    if (Playing && SysCommandResize) Timer1->start();
    FormResize();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Keys are seen by the window before its controls.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // Space and Enter press a picture button that Tab has moved to.
        auto* focused = qobject_cast<TDaxButton*>(QApplication::focusWidget());
        if (focused && focused->keyboardFocused() && focused->window() == this &&
            (ke->key() == Qt::Key_Space || ke->key() == Qt::Key_Return ||
             ke->key() == Qt::Key_Enter))
            return QWidget::eventFilter(watched, event);
        if (type == QEvent::KeyPress) return FormKeyDown(ke->key());
        if (!ke->isAutoRepeat()) FormKeyUp(ke->key());
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) SysCommandResize = true;
    QWidget::changeEvent(e);
}

void TForm1::FormResize() {
    if (!m_released) {
        UpdateProgressStrip(m_clip.PositionUs);
        PlaceRangeMarkers();
    }
    if (Timer1->isActive() && !SysCommandResize) Timer1->stop();
    SysCommandResize = false;
    if (!m_clip.loaded() && !m_released) copyPlaceholder();
    Display->update();
}

void TForm1::copyPlaceholder() {
    m_bitmap = m_placeholder;
}

void TForm1::Delay(int msecs) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 left = msecs - t.elapsed();
        if (left > 1) QThread::usleep(500);
    } while (t.elapsed() < msecs);
}

void TForm1::DisplayPaint() {
    if (m_released) return;
    if (!Playing || !Timer1->isActive()) ShowFrame();
}

bool TForm1::ShowFrame() {
    if (m_released) return false;
    if (Timer1->isActive()) {
        if (!m_decoder->Decode(-1)) return false;
        FollowPicture(*m_decoder, m_clip);
        m_decoder->setBitmapBitsPixel(32);
        m_decoder->CopyToBitmap(m_bitmap);
    } else if (m_clip.TotalFrames > 0) {
        if (!m_decoder->CopyToBitmap(m_bitmap)) {
            // No picture to copy (a file without video): the preview keeps what it shows,
            // without applying the effect to it a second time.
            if (!m_bitmap.isNull()) Display->present(m_bitmap);
            return true;
        }
    } else {
        copyPlaceholder();
    }
    FitDraw(m_bitmap);
    return true;
}

void TForm1::FitDraw(Picture& bmp) {
    if (bmp.width() * bmp.height() == 0) return;
    const int dw = Display->width(), dh = Display->height();
    const IntRect r = FitRect({0, 0, bmp.width(), bmp.height()}, {0, 0, dw, dh});
    Picture composed(dw, dh, bmp.bytesPerPixel());
    if (r.width() > 0 && r.height() > 0) {
        // Bilinear resize into the fitted rectangle, black bars around it.
        QImage scaled = toQImage(bmp).scaled(r.width(), r.height(), Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation);
        scaled = scaled.convertToFormat(bmp.bytesPerPixel() == 4 ? QImage::Format_RGB32
                                                                 : QImage::Format_BGR888);
        const size_t rowBytes = static_cast<size_t>(r.width()) * bmp.bytesPerPixel();
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(composed.pixel(r.left, r.top + y), scaled.constScanLine(y), rowBytes);
    }
    bmp = std::move(composed);
    // The effect goes over the whole composed picture, bars included.
    ApplyEffect(bmp, chosenEffect(), EffectVariant::Frame);
    Display->present(bmp);
}

} // namespace kv
