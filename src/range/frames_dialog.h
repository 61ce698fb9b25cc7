// The Frames dialog: the images-per-second rate the job takes pictures at, and the count
// of pictures the range gives at that rate. The rate lives as the text of the field IPS
// for the whole run; the main window reads it through imagesPerSecondText() and hears the
// accepted count through the count caption hook.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "app/settings_dialog.h"
#include "clip/clip_state.h"
#include "imaging/size_dialog.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

// The characters a key press types into a field, as the range dialogs' key filters see
// them: Backspace types "\b" (with Control "\x7f"), Control with a letter types that
// letter's control character (so the copy, cut and paste shortcuts are typed characters),
// any other key its printable text. Keys that type nothing (Delete, arrows, Home, Tab,
// Enter, Escape, function keys) give an empty text and are left to the field and the
// dialog.
QString typedText(const QKeyEvent& key);

class TForm_frames : public SettingsDialog {
    Q_OBJECT
public:
    // Builds the dialog with the rate "1". `clip` is the main window's ClipState: the
    // count arithmetic reads the range and FrameRate from it and writes RangeSeconds and
    // OutputFrameCount. It must outlive the dialog. Created once for the whole run.
    explicit TForm_frames(ClipState& clip, QWidget* parent = nullptr);

    // The images-per-second setting: the text of IPS as it stands.
    QString imagesPerSecondText() const;

    // A video was loaded: Label2 becomes "Total frames: " + totalFrames and Label1
    // "Output frames: " + outputFrames.
    void videoLoaded(int64_t totalFrames, int32_t outputFrames);

    // The main window recounted the pictures: Label1 becomes "Output Frames:" + count.
    void showOutputCount(int32_t outputFrames);

    // Called by OK with the caption of the main window's count button (OutputFrameCount
    // in decimal).
    void setCountCaptionHook(std::function<void(const QString& caption)> hook);

    // Controls, named as in the dialog's layout.
    QFrame* Bevel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* IPS = nullptr;
    SpinArrows* UpDown1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    // Recounts RangeSeconds and OutputFrameCount from the range and the text; the count
    // goes on Label1, not yet on the main window.
    void IPSChange();
    // Returns true when the key press may reach IPS.
    bool IPSKeyPress(const QKeyEvent& key);
    void UpDown1Click(SpinArrows::Direction direction);
    void Button1Click();

    ClipState& m_clip;
    std::function<void(const QString&)> m_countCaptionHook;
};

} // namespace kv
