// TForm1: the main window. It owns the controls, the shared state (ClipState, the decoder,
// the preview bitmap) and the window-level handlers; each subsystem's behaviour lives in
// its own file and the window wires it.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/settings_store.h"
#include "clip/clip_state.h"
#include "imaging/effects.h"
#include "imaging/picture.h"
#include "imaging/resample.h"
#include "kit/anchor_layout.h"
#include "kit/mouse_observer.h"

class QLabel;
class QLineEdit;
class QMenu;

namespace kv {

namespace test {
class WindowDriver;
}

class TDaxButton;
struct LoadRefusal;
class Tabout_form;
class Tsure_Form;
class TForm_Format;
class TForm_Effects;
class TForm_size;
class TForm_frames;
class TForm_time;
class PictureBox;
class DisplayWidget;
class EncoderJobAdapter;
class EncoderJobView;
class TFFDecoder;
class ExtractionJobAdapter;
class ExtractionJobView;
class PositionBarController;
class PlaybackController;

// The folder itself when it exists, else the nearest one above it that does (the home
// folder for an empty text, the root when nothing above exists).
QString existingFolder(const QString& folder);

class TForm1 : public QWidget {
    Q_OBJECT
    // The playback (its loop, flags and timer); first, so that Playing and EscapeHeld below
    // can name its flags.
    std::unique_ptr<PlaybackController> m_playback;

public:
    explicit TForm1(const StartupPaths& paths = StartupPaths::fromSystem(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // False when start-up failed (the FFmpeg libraries could not be loaded): the message
    // has been shown and the program must end without showing the window.
    bool initialised() const { return m_initialised; }

    // Processes pending events, at least once, until msecs have passed since the call.
    void Delay(int msecs);

    // Letterboxes bmp into the display's size, applies the current effect and draws it;
    // bmp is replaced by the composed picture.
    void FitDraw(Picture& bmp);
    // Puts the current (or, while frames advance, the next) picture on the display.
    bool ShowFrame();

    // Loads a video: the one in mtv (a dropped file), else the one the open dialog gives.
    void OPEN_BUTTONClick();
    // Loads the first of the given files, as if dropped on the window.
    void LoadDroppedFiles(const QStringList& names);
    // The open dialog's filter list; the seventh entry is selected at start.
    static const QStringList& OpenDialogFilters();
    // The Frames dialog's images-per-second text as a number in the user's locale, or
    // fallback.
    double ImagesPerSecondOr(double fallback) const;

    // Seeks to t (microseconds) and shows the first picture at or after it. False only
    // when a held Escape cut the forward decoding short.
    bool MYSeek(int64_t t);
    void PLAY_BUTTONClick();
    void PAUSE_BUTTONClick();
    void STOP_BUTTONClick();
    void PREV_BUTTONClick();
    void NEXT_BUTTONClick();
    void Timer1Timer();
    // A click on the preview: plays or pauses a loaded video; without one, loads a video.
    void DisplayClick();
    // Shows the picture before (or after) the one on display; the range stays.
    void stepPicture(bool forward);
    // Shows the picture at the range's end point; the range stays.
    void showRangeEnd();
    // Opens the user's guide installed with the program (DaxButton4, F1).
    void openHelp();
    // Key handling of the window (keys are seen before its controls). True when used.
    // Without a video: Ctrl+O loads, F1 opens the guide, Ctrl+Q closes the window. With
    // one, and no job running, also: Space plays or pauses, Left and Right step one
    // picture back or on (not while playing), Home shows the start point (as Stop), End
    // the end point; Escape held stops a seek decoding forward.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void FormKeyUp(int key);

    // The position bar: markers and highlight from the stored range, the progress strip
    // for a time (which becomes the preview position), the output count from the range and
    // the rate.
    void PlaceRangeMarkers();
    void UpdateProgressStrip(int64_t t);
    void RecountOutputFrames();
    // Shows the time (microseconds) of the picture on the display, with its milliseconds
    // and its frame number, beside the transport buttons.
    void showPictureTime(int64_t t);
    // The mouse observer's procedure: marker dragging and drops.
    void MouseObserved(MouseAction action, Qt::MouseButton button, QPoint global, QWidget* target);
    // A mouse press on the bar at x (bar coordinates).
    void Image9MouseDown(int x);

    // Saves the picture the preview shows under a name and type the user picks.
    void CAP_BUTTONClick();
    // The capture's save dialog file types; the third is selected at start.
    static const QStringList& CaptureFilters();

    // Lets the user pick the output folder; it is kept in Setup.ini.
    void DaxButton1Click();

    // The extraction job: Run (start, or cancel a running job), Cancel, and the job itself.
    void RUN_BUTTONClick();
    void cancel_runClick();
    void main();
    // True while the extraction job or the encoder path runs. Then only the cancel button
    // acts: drops, "Open with", the file-name field, the bar and the markers do nothing, so
    // nothing reaches the decoder, the clip or the file name the job works from.
    bool jobActive() const { return JobRunning || EncoderBusy; }
    // The output size chosen in the Size dialog.
    SizeChoice sizeChoice() const;
    // The effect chosen in the Effects dialog: the effect button's caption (DaxButton5)
    // holds it, and any other caption is no effect.
    Effect chosenEffect() const;

    const QString& SettingsFolder() const { return m_settingsFolder; }
    ClipState& clip() { return m_clip; }
    TFFDecoder& FAVProbe() { return *m_decoder; }
    PositionBarController& positionBar() { return *m_bar; }
    // True once the window has let go of the decoder and the preview (it is closing).
    bool released() const { return m_released; }
    Picture& FBitmap() { return m_bitmap; }

    // Counts the nested loops running on the stack (playback, forward seek, job). A close
    // asked for meanwhile is carried out once the last loop has returned, so the decoder
    // and the preview bitmap are never released under a running loop.
    class LoopGuard {
    public:
        explicit LoopGuard(TForm1& w);
        ~LoopGuard();
        LoopGuard(const LoopGuard&) = delete;
        LoopGuard& operator=(const LoopGuard&) = delete;

    private:
        TForm1& m_w;
    };
    bool closePending() const { return m_closePending; }

private:
    // Tests drive the window through its controls' names; the flags below, which no
    // control shows, they read through this driver.
    friend class test::WindowDriver;

    // The dialogs, created once with the window, in the start sequence's order.
    Tabout_form* about_form = nullptr;
    Tsure_Form* Form_sure = nullptr;
    TForm_Format* Form_Format = nullptr;
    TForm_Effects* Form_Effects = nullptr;
    TForm_size* Form_size = nullptr;
    TForm_frames* Form_frames = nullptr;
    TForm_time* Form_time = nullptr;

    // Flags of the nested loops (playback, seeking, the job); the first two are the
    // playback's.
    bool& Playing;
    bool& EscapeHeld;
    bool JobRunning = false;
    bool EncoderBusy = false;
    bool CancelRequested = false;
    bool SysCommandResize = false;
    QString mtv; // a dropped file name the next Open uses

    // Controls, named as in the window's layout, each with its role.
    QWidget* Panel4 = nullptr;          // the top bar
    QWidget* Panel3 = nullptr;          // the middle: holds the preview
    QWidget* Panel5 = nullptr;          // the bottom panel
    PictureBox* Image7 = nullptr;       // the top bar's background
    PictureBox* Image8 = nullptr;       // the bottom panel's background
    QLabel* Label7 = nullptr;           // "Load Video:"
    PictureBox* Image1 = nullptr;       // the file-name field's picture; a click opens a video
    PictureBox* Image10 = nullptr;      // the file-name field's left end
    QLineEdit* path = nullptr;          // the loaded video's path (display only)
    TDaxButton* OPEN_BUTTON = nullptr;  // opens a video
    TDaxButton* DaxButton4 = nullptr;   // opens the tutorial page
    TDaxButton* DaxButton3 = nullptr;   // opens PopupMenu
    DisplayWidget* Display = nullptr;   // the preview
    QLabel* Label8 = nullptr;           // the video's facts ("Original Info: ...")
    QLabel* Label9 = nullptr;           // the range's start point text
    QLabel* Label12 = nullptr;          // the range's end point text
    QLabel* Label13 = nullptr;          // the time and frame number of the picture on show
    TDaxButton* STOP_BUTTON = nullptr;  // back to the range start
    TDaxButton* PREV_BUTTON = nullptr;  // moves the start point back
    TDaxButton* PLAY_BUTTON = nullptr;  // plays (hidden while playing)
    TDaxButton* PAUSE_BUTTON = nullptr; // pauses (shown while playing)
    TDaxButton* NEXT_BUTTON = nullptr;  // moves the end point forward
    TDaxButton* CAP_BUTTON = nullptr;   // saves the shown picture
    PictureBox* Image9 = nullptr;       // the position bar
    PictureBox* Image_pro = nullptr;    // the progress strip over the bar
    PictureBox* work_image = nullptr;   // the highlight between the range markers
    QWidget* Panel1 = nullptr;          // the start marker
    PictureBox* Image3 = nullptr;       // the start marker's picture
    QWidget* Panel2 = nullptr;          // the end marker
    PictureBox* Image4 = nullptr;       // the end marker's picture
    QLabel* Label11 = nullptr;          // the job's percentage beside the strip
    TDaxButton* DaxButton2 = nullptr;   // the output size; its caption shows it (Size dialog)
    TDaxButton* DaxButton5 = nullptr;   // the effect: its caption is the chosen effect
    TDaxButton* DaxButton7 = nullptr;   // the output picture count (Frames dialog)
    TDaxButton* DaxButton6 = nullptr;   // the output format (Format dialog)
    TDaxButton* RUN_BUTTON = nullptr;   // starts the job
    TDaxButton* cancel_run = nullptr;   // cancels the job (in RUN_BUTTON's place while it runs)
    TDaxButton* DaxButton8 = nullptr;   // sets the range by time (TimeSet dialog)
    QLabel* Label6 = nullptr;           // "Output Folder:"
    PictureBox* Image11 = nullptr;    // the output-folder field's picture; a click picks the folder
    PictureBox* Image12 = nullptr;    // the output-folder field's left end
    QLineEdit* Edit1 = nullptr;       // the output folder (display only)
    TDaxButton* DaxButton1 = nullptr; // picks the output folder
    QMenu* PopupMenu = nullptr;       // the menu of DaxButton3
    QTimer* Timer1 = nullptr;         // moves the progress strip while playing (the playback's)

public:
signals:
    // Hooks for the menu item "About" and the window's lifetime, for the parts wired later.
    void aboutRequested();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void createControls();
    void placeControls();
    void connectControls();
    void createDialogs();
    void FormCreate(const StartupPaths& paths);
    void FormShow();
    bool FormCloseQuery();
    void FormDestroy();
    void FormResize();
    void copyPlaceholder();
    void DisplayPaint();
    void openUrl(const char* url);
    std::unique_ptr<PlaybackController> makePlayback();
    void StartDrop();
    // The "Start point:" / "End point:" labels under the bar show t.
    void showStartPoint(int64_t t);
    void showEndPoint(int64_t t);
    // The picture's time text follows the transport buttons, short of the range texts.
    void placePictureTime();
    void setJobControls(bool running);
    void EndDrop();

    bool m_initialised = false;
    bool m_shownOnce = false;
    bool m_closePending = false;
    bool m_released = false;
    int m_loopDepth = 0;
    Qt::WindowStates m_lastState;

    QString m_settingsFolder;
    QString m_exeDir;
    bool m_capturing = false;
    int m_captureFilter = 2;
    ClipState m_clip;
    // Held by pointer so that the FFmpeg headers stay out of the window's header.
    std::unique_ptr<TFFDecoder> m_decoder;
    Picture m_bitmap;
    Picture m_placeholder;
    MouseObserver m_mouseHook;
    std::unique_ptr<AnchorLayout> m_topLayout;
    std::unique_ptr<AnchorLayout> m_bottomLayout;
    PositionBarController* m_bar = nullptr; // the position bar's behaviour, a child

    // What playback sees of the window and its decoder (main_window_playback.cpp).
    class WindowDecoder;
    class WindowView;
    // A loaded video's facts on the window's controls, and a refused load
    // (main_window_load.cpp).
    static void showLoadedVideo(TForm1& w);
    static void refuse(TForm1& w, const LoadRefusal& refusal);

    // What the picture job and the encoder path see of the window (main_window_job.cpp).
    class ExtractionView;
    class EncoderView;
    // Makes the two views and the job adapters that use them.
    void createJobs();
    std::unique_ptr<ExtractionJobView> m_extractionView;
    std::unique_ptr<EncoderJobView> m_encoderView;
    // Children of the window, deleted by its destructor before the views they use.
    EncoderJobAdapter* m_encoderJob = nullptr;       // the encoder path
    ExtractionJobAdapter* m_extractionJob = nullptr; // the picture job
};

} // namespace kv
