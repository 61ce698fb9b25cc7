#include "app/main_window.h"
#include "media/ff_decoder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/main_window_layout.h"
#include "app/product.h"
#include "clip/seek_forward.h"
#include "controls/artwork.h"
#include "controls/dark_style.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "controls/picture_image.h"
#include "encoder/encoder_job_adapter.h"
#include "imaging/effects_dialog.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "kit/file_dialogs.h"
#include "kit/file_manager.h"
#include "kit/message_box.h"
#include "output/extraction_job_adapter.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "preview/fit_rect.h"
#include "preview/playback_controller.h"
#include "range/frames_dialog.h"
#include "range/position_bar_controller.h"
#include "range/time_dialog.h"

namespace kv {
namespace {

// The Frames dialog's choices in Setup.ini, each 0 or 1; a missing key is 0.
constexpr const char* kSceneKey = "AtSceneChanges";
constexpr const char* kSharpestKey = "SharpestNearEachTime";
constexpr const char* kRepeatsKey = "DropRepeats";

FrameChoices storedFrameChoices(const SetupIni& ini) {
    FrameChoices c;
    c.atSceneChanges = ini.readInt(kSceneKey, 0) != 0;
    c.sharpestNearEachTime = ini.readInt(kSharpestKey, 0) != 0;
    c.dropRepeats = ini.readInt(kRepeatsKey, 0) != 0;
    return c;
}

// Writes only what differs from the file, so a settings file that never had a choice set
// stays as it was.
void storeFrameChoices(SetupIni& ini, const FrameChoices& c) {
    const FrameChoices stored = storedFrameChoices(ini);
    if (c.atSceneChanges != stored.atSceneChanges) ini.writeInt(kSceneKey, c.atSceneChanges);
    if (c.sharpestNearEachTime != stored.sharpestNearEachTime)
        ini.writeInt(kSharpestKey, c.sharpestNearEachTime);
    if (c.dropRepeats != stored.dropRepeats) ini.writeInt(kRepeatsKey, c.dropRepeats);
}

} // namespace
namespace {
using namespace main_window_layout;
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
    : QWidget(parent), m_playback(makePlayback()), Playing(m_playback->Playing),
      EscapeHeld(m_playback->EscapeHeld), m_decoder(std::make_unique<TFFDecoder>()) {
    // One look for every window of the program, those Qt makes itself included; before
    // anything is made, so the start-up message shows it too.
    darkstyle::applyToApplication();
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
    // The job adapters go before the views they use (members, gone before the children).
    delete m_extractionJob;
    delete m_encoderJob;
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
    connect(Form_size, &TForm_size::aspectRatioChanged, this,
            [this](double ratio) { m_clip.AspectRatio = ratio; });
    connect(Form_size, &TForm_size::sizeCaptionChanged, this,
            [this](const QString& caption) { DaxButton2->setMYText(caption); });
    connect(DaxButton2, &TDaxButton::clicked, this, [this] { Form_size->showCentred(this); });

    Form_frames = new TForm_frames(m_clip, this);
    connect(Form_frames, &TForm_frames::countChanged, this,
            [this](double rangeSeconds, int32_t outputFrames) {
                m_clip.RangeSeconds = rangeSeconds;
                m_clip.OutputFrameCount = outputFrames;
            });
    Form_frames->setFrameChoices(storedFrameChoices(SetupIni(m_settingsFolder)));
    connect(Form_frames, &TForm_frames::countCaptionChanged, this,
            [this](const QString& caption) { DaxButton7->setMYText(caption); });
    connect(Form_frames, &TForm_frames::frameChoicesAccepted, this,
            [this](const FrameChoices& choices) {
                SetupIni ini(m_settingsFolder);
                storeFrameChoices(ini, choices);
            });
    connect(DaxButton7, &TDaxButton::clicked, this, [this] { Form_frames->showCentred(this); });

    Form_Format = new TForm_Format(m_settingsFolder, this);
    DaxButton6->setMYText(Form_Format->buttonCaption());
    connect(Form_Format, &TForm_Format::formatCaptionChanged, this,
            [this](const QString& caption) { DaxButton6->setMYText(caption); });
    connect(DaxButton6, &TDaxButton::clicked, this, [this] { Form_Format->showCentred(this); });

    Form_time = new TForm_time(m_clip, this);
    connect(Form_time, &TForm_time::seekRequested, this, [this](int64_t t) { MYSeek(t); });
    connect(Form_time, &TForm_time::rangeChosen, this, [this](int64_t startUs, int64_t endUs) {
        m_clip.PositionUs = startUs;
        m_clip.RangeStartUs = startUs;
        m_clip.RangeEndUs = endUs;
    });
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
    createJobs();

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
    // The chooser starts at the folder set now (or the nearest folder above it that is
    // still there), so a change is a step from it.
    const QString chosen = FileDialogs::getExistingDirectory(
        this, "Please select path:", existingFolder(Edit1->text()));
    QApplication::processEvents();
    if (chosen.isEmpty()) return;
    Edit1->setText(withTrailingSeparator(chosen));
    SetupIni(m_settingsFolder).writeString("OutputDir", Edit1->text());
}

QString existingFolder(const QString& folder) {
    QString path = QDir(folder.isEmpty() ? QDir::homePath() : folder).absolutePath();
    // Up by name: QDir::cdUp refuses a parent that does not exist.
    while (!QDir(path).exists() && !QDir(path).isRoot())
        path = QDir::cleanPath(path + QStringLiteral("/.."));
    return QDir(path).exists() ? path : QDir::rootPath();
}

void TForm1::openUrl(const char* url) {
    FileManager::openAddress(QString::fromUtf8(url), this);
}

void TForm1::openHelp() {
    // The guide is installed beside the program, as the splash picture is.
    const QString guide = QDir(m_exeDir).filePath(QString::fromUtf8(product::kGuideFile));
    if (!QFileInfo::exists(guide)) {
        MessageBox::information(this, "Cannot open the user's guide:\r" + guide +
                                          "\rThe file is missing; installing the program "
                                          "again brings it back.");
        return;
    }
    FileManager::openAddress(QUrl::fromLocalFile(guide).toString(), this);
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
    m_placeholder = pictureOf(artwork::placeholder(), 3);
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
        m_playback->halt();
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
    m_playback->halt();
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
    placePictureTime();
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
        if (type == QEvent::KeyPress) return FormKeyDown(ke->key(), ke->modifiers());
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
        QImage scaled = imageView(bmp).scaled(r.width(), r.height(), Qt::IgnoreAspectRatio,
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
