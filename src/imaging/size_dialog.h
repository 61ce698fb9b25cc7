// The Size dialog: the user chooses whether pictures are written at the video's own size or
// at a typed width and height (kept in proportion on request), and the filter that
// resamples them. The choice lives in the dialog's controls for the whole run; the capture
// and the job read it through sizeChoice()/outputSize(), and OK hands the main window the
// caption of its size button.
#pragma once

#include <QString>
#include <QWidget>

#include "clip/clip_state.h"
#include "imaging/resample.h"
#include "kit/settings_dialog.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kv {

// A pair of small arrow buttons (up above down) that counts its own position and reports
// each press. Unlike a spin box it is not bound to an edit: the owner decides what a press
// does to which field. Holding a button repeats the press.
class SpinArrows : public QWidget {
    Q_OBJECT
public:
    enum class Direction { Up, Down };

    // Position 0 in minimum ... maximum; hand cursor.
    SpinArrows(int minimum, int maximum, QWidget* parent = nullptr);

    // The own position: Up adds one, Down takes one away, kept within the range.
    int position() const { return m_position; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    // A press of one of the arrows (also at the ends of the range, where the position
    // stays).
    void clicked(kv::SpinArrows::Direction direction);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(Direction direction);

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_minimum;
    int m_maximum;
    int m_position = 0;
};

class TForm_size : public SettingsDialog {
    Q_OBJECT
public:
    // Builds the dialog in its start state ("Original Size", fields "0", proportion kept,
    // filter "Sharpen"). `clip` holds the video size and the proportion ratio AspectRatio,
    // which the fields follow; the dialog reads it and hands a new ratio back through
    // aspectRatioChanged. It must outlive the dialog. Created once for the whole run.
    explicit TForm_size(const ClipState& clip, QWidget* parent = nullptr);

    // What loading a video writes into the dialog: the fields get the video's size
    // (without the fields following each other), "Original Size" becomes checked and the
    // proportion check box's handling runs once, recomputing the ratio (aspectRatioChanged)
    // and the check box's caption from the new fields.
    void loadVideoSize(int videoWidthPx, int videoHeightPx);

    // The choice as the controls hold it now: radio button, raw field texts, filter.
    SizeChoice sizeChoice() const;
    // The size pictures are written at: the video's size (from the ClipState) for
    // "Original Size", else the fields read as integers (1 for a text that is not one).
    PictureSize outputSize() const;
    // The first line of the message OK shows for a size that cannot be made; a second line
    // names the fault (sizeFault).
    static const QString kSizeErrorText;
    // Why no picture can be made at the user-defined size (a side beyond kMaxResampleSide,
    // more than kMaxResamplePixels pixels), or empty when it can, or "Original Size" is
    // checked.
    QString sizeFault() const;

    // The caption OK gives the main window's size button: the video's width " x " height
    // for "Original Size", else the two field texts as they stand joined by " x ".
    QString sizeCaption() const;

    // True while width and height follow each other in proportion. Changed only by the
    // proportion check box's handling (and given back with the controls after a close
    // without OK).
    bool ConstrainOn() const { return m_constrainOn; }
    // True while the program itself writes the size fields or gives the controls back;
    // the change handling of the fields and the check box does nothing then.
    bool SizeFieldsUpdating() const;

    // Controls, named as in the dialog's layout.
    QFrame* Bevel1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* pic_width = nullptr;
    SpinArrows* UpDown1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* pic_height = nullptr;
    SpinArrows* UpDown2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label18 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

signals:
    // OK was pressed: the main window's size button takes this caption.
    void sizeCaptionChanged(const QString& caption);
    // The proportion ratio (width / height) the check box has taken from the fields, or
    // gone back to on a close without OK: the receiver stores it as the clip's
    // AspectRatio at once, since the fields follow it from then on.
    void aspectRatioChanged(double ratio);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void saveExtraState() override;
    void restoreExtraState() override;

private:
    void buildLayout();
    void RadioButton1Click();
    void RadioButton2Click();
    void CheckBox1Click();
    void pic_widthChange();
    void pic_heightChange();
    // True when the typed character may go into a size field.
    static bool pic_widthKeyPress(const QKeyEvent& key);
    void UpDown1Click(SpinArrows::Direction direction);
    void UpDown2Click(SpinArrows::Direction direction);
    void Button1Click();
    void Button2Click();

    void enableSizeControls(bool on);
    // Writes a number into a field with the field's change handling running as usual.
    static void stepField(QLineEdit* field, SpinArrows::Direction direction);

    const ClipState& m_clip;
    bool m_constrainOn = true;
    bool m_sizeFieldsUpdating = false;

    // What a close without OK gives back besides the controls.
    bool m_savedConstrainOn = true;
    double m_savedAspectRatio = 0.0;
    QString m_savedCheckCaption;
};

} // namespace kv
