// The overwrite confirmation dialog, shown by the job and the capture when a picture file
// they are about to write already exists. It records the answer and nothing else; each
// caller decides what the answer means. Tests prime the answers instead of showing it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

class QLabel;

namespace kv {

class TDaxButton;

// The question put to the dialog and the answer it gives. Kept by the dialog between
// showings: the answer fields keep their values after the dialog closes until it is shown
// again or a caller clears them.
struct OverwriteAnswer {
    // 0: two buttons (OK, Cancel); 2: four buttons (OK, Yes to all, No, Cancel).
    int32_t ButtonLayout = 0;
    // The text shown; a single "\r" separates the file name from the question.
    QString Question;
    bool Yes = false;       // OK or Yes to all
    bool YesToAll = false;  // Yes to all
    bool Cancelled = false; // Cancel
};

class Tsure_Form : public QDialog {
    Q_OBJECT
public:
    static constexpr int32_t kTwoButtons = 0;
    static constexpr int32_t kFourButtons = 2;
    // File names longer than this many characters are cut in the question.
    static constexpr int kShownNameLength = 40;

    // The ways the dialog can be answered: its four buttons and the title bar's close button
    // (which answers like No).
    enum class Button { Ok, YesToAll, No, Cancel, Close };

    explicit Tsure_Form(QWidget* parent = nullptr);

    // Asks whether the existing file at `path` may be replaced: centres the dialog over
    // `mainWindow` (outer sizes), shows the file's name (cut to 40 characters and "...",
    // with the whole name as the text's tooltip while the dialog is up) and the question in
    // `layout` (kTwoButtons or kFourButtons), and runs it modally. Returns the answer, which
    // also stays in answer(). UI thread only.
    OverwriteAnswer AskOverwrite(QWidget* mainWindow, const QString& path, int32_t layout);

    // The dialog's question and answer record.
    OverwriteAnswer& answer();
    const OverwriteAnswer& answer() const;

    // The question text for a file path: its name (cut as above), "\r", and
    // "already exist,overwrite currently file?".
    static QString questionFor(const QString& path);

    // Test seam. In test mode AskOverwrite shows nothing: it prepares the dialog as for a
    // showing, records the question and answers with the next queued button (Close when
    // none is queued).
    static void setTestMode(bool on);
    static void setNextAnswer(Button button);
    // The questions asked in test mode, oldest first.
    static QStringList askedQuestions();
    // Forgets the recorded questions and the queued answers.
    static void clearAsked();

    QLabel* Image1;
    QLabel* Label1;
    TDaxButton* ok_button;
    TDaxButton* yesall_button;
    TDaxButton* no_button;
    TDaxButton* cancel_button;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void OK_buttonClick();
    void YESALL_buttonClick();
    void NO_buttonClick();
    void cancel_buttonClick();
    // Records a button's answer as its click handler does, without closing.
    void applyAnswer(Button button);

    OverwriteAnswer m_answer;
};

} // namespace kv
