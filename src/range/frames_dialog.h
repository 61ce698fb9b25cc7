// The Frames dialog: the images-per-second rate the job takes pictures at, the count of
// pictures the range gives at that rate, and which frames the job takes (at scene changes,
// the sharpest near each time, repeats dropped). The rate lives as the text of the field
// IPS for the whole run; the main window reads it through imagesPerSecondText() and the
// choices through frameChoices(), and hears an OK through the countCaptionChanged signal.
#pragma once

#include <QString>

#include <cstdint>

#include "clip/clip_state.h"
#include "controls/dialog_kit.h"
#include "imaging/size_dialog.h"
#include "kit/settings_dialog.h"

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

// The images-per-second value of a rate text as the user's locale reads it; `fallback`
// when the text is no finite number ("inf" and "nan" are no rates). The dialog and the
// main window read the rate through this one rule.
double RateFromText(const QString& text, double fallback);

// Which frames the job takes beyond "the first frame at or after each wanted time". None
// set: exactly those.
struct FrameChoices {
    // The first whole picture of the range and the first of each new scene, at most the
    // rate's number a second. Not together with sharpest.
    bool atSceneChanges = false;
    // For each wanted time the sharpest frame within half a step either side.
    bool sharpestNearEachTime = false;
    // A picture nearly the same as the last one kept is left out.
    bool dropRepeats = false;

    bool any() const { return atSceneChanges || sharpestNearEachTime || dropRepeats; }
    bool operator==(const FrameChoices&) const = default;
};

class TForm_frames : public SettingsDialog {
    Q_OBJECT
public:
    // Builds the dialog with the rate "1". `clip` is the main window's ClipState: the
    // count arithmetic reads the range, FrameRate and OutputFrameCount from it and hands
    // the new count back through countChanged. It must outlive the dialog. Created once
    // for the whole run.
    explicit TForm_frames(const ClipState& clip, QWidget* parent = nullptr);

    // The images-per-second setting: the text of IPS as it stands.
    QString imagesPerSecondText() const;

    // The choices as the check boxes stand, and setting them (from the stored settings).
    FrameChoices frameChoices() const;
    void setFrameChoices(const FrameChoices& choices);

    // A video was loaded: Label2 becomes "Total frames: " + totalFrames and Label1
    // "Output frames: " + outputFrames.
    void videoLoaded(int64_t totalFrames, int32_t outputFrames);

    // The main window recounted the pictures: Label1 becomes "Output Frames:" + count.
    void showOutputCount(int32_t outputFrames);

    // Controls, named as in the dialog's layout.
    QFrame* Bevel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* IPS = nullptr;
    SpinArrows* UpDown1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* Scenes = nullptr;
    QCheckBox* Sharpest = nullptr;
    QCheckBox* Repeats = nullptr;
    QPushButton* Button1 = nullptr;

signals:
    // The rate text changed: the range's length in seconds and the pictures it now gives,
    // which the receiver stores as the clip's RangeSeconds and OutputFrameCount at once.
    void countChanged(double rangeSeconds, int32_t outputFrames);
    // Emitted by OK with the caption of the main window's count button (OutputFrameCount
    // in decimal).
    void countCaptionChanged(const QString& caption);
    // Emitted by OK with the choices as they then stand.
    void frameChoicesAccepted(const FrameChoices& choices);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    // Recounts the range's seconds and pictures from the range and the text (countChanged);
    // the count goes on Label1, not yet on the main window's button.
    void IPSChange();
    // Returns true when the key press may reach IPS.
    bool IPSKeyPress(const QKeyEvent& key);
    void UpDown1Click(SpinArrows::Direction direction);
    void Button1Click();

    const ClipState& m_clip;
};

} // namespace kv
