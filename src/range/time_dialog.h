// The TimeSet dialog: the user types the start and end points of the range as hours,
// minutes and seconds. OK checks both against the video and, when they hold, moves the
// preview to the start point and hands the new range to the main window, which places the
// markers, the progress strip, the labels and the output count.
#pragma once

#include <QString>

#include <cstdint>

#include "clip/clip_state.h"
#include "kit/settings_dialog.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TForm_time : public SettingsDialog {
    Q_OBJECT
public:
    // The message a refused OK shows, followed by a line that names the fault (rangeFault);
    // its line breaks are single carriage returns.
    static const QString kTimeErrorText;
    // What is wrong with the points OK read from the fields (microseconds, -1 for a text
    // that is no time) against the video's length, in words that quote the typed times;
    // empty when the range is taken.
    QString rangeFault(int64_t startUs, int64_t endUs) const;

    // Builds the dialog with all six fields "00". `clip` is the main window's ClipState:
    // the fields are filled from its range and OK checks against its DurationUs; the new
    // range goes back through rangeChosen. It must outlive the dialog. Created once for the
    // whole run.
    explicit TForm_time(const ClipState& clip, QWidget* parent = nullptr);

    // What the main window's gear button does: fills the six fields from the stored range
    // ("hh:mm:ss" of each point, so hours count modulo 24) and shows the dialog modally,
    // centred over `mainWindow`. Returns true when it was left through an accepted OK.
    bool openForRange(QWidget* mainWindow);

    // Controls, named as in the dialog's layout.
    QFrame* Bevel1 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* SH_EDIT = nullptr;
    QLineEdit* SM_EDIT = nullptr;
    QLineEdit* SS_EDIT = nullptr;
    QLineEdit* EH_EDIT = nullptr;
    QLineEdit* EM_EDIT = nullptr;
    QLineEdit* ES_EDIT = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

signals:
    // OK asks the preview to seek to the start point, in microseconds, and show the frame
    // there (MYSeek). The receiver may let pending events run.
    void seekRequested(int64_t timeUs);
    // OK has taken the range (microseconds), after the seek: the receiver stores it as the
    // clip's range, with the play position at its start.
    void rangeChosen(int64_t startUs, int64_t endUs);
    // OK has handed back the new range (rangeChosen, before this): the main window places the
    // markers, the progress strip and the output count, and shows `startText` ("Start point:
    // hh:mm:ss") and `endText` ("End point: hh:mm:ss").
    void rangeChanged(const QString& startText, const QString& endText);

public slots:
    // While OK's seek lets events run, a second OK, Cancel, Escape or the title bar's
    // close are ignored, so the range is set once and the dialog's state stays whole.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    QLineEdit* addTimeEdit(const char* name, int left, int top, bool colonOnLeft);
    void Button1Click();
    void Button2Click();
    // True when the key press may reach the field: only digits are typed.
    static bool SH_EDITKeyPress(const QKeyEvent& key);
    // A field left with fewer than 2 characters gets a "0" in front, once.
    static void SH_EDITExit(QLineEdit* edit);

    const ClipState& m_clip;
    bool m_okRunning = false;
};

} // namespace kv
