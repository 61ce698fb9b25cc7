// The one way the program shows a message box. The program's texts keep single "\r" line
// breaks as constants; they are shown with real line breaks. Tests switch the boxes off,
// prime the answers and read back what would have been shown, so no test waits for a
// window.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kv {

class MessageBox {
public:
    enum class Answer { Ok, Yes, No };

    // A plain modal box with the text and an OK button, titled `caption` or, when that is
    // empty, "Kestrova". UI thread only.
    static void information(QWidget* parent, const QString& text,
                            const QString& caption = QString());

    // A modal box with the caption, the text and the buttons Yes and No; Escape and the
    // title bar's close button answer No. Returns Yes or No.
    static Answer question(QWidget* parent, const QString& caption, const QString& text);

    // The text as the box shows it: every "\r\n" or single "\r" becomes "\n".
    static QString displayText(const QString& text);

    // Test seam. In test mode no box is shown: the texts are recorded as passed in, and
    // question() answers with the next queued answer, No when the queue is empty.
    static void setTestMode(bool on);
    static bool testMode();
    // Queues the answer of a later question() (first in, first out). Ok counts as Yes.
    static void setNextAnswer(Answer answer);
    // The texts of the boxes shown in test mode, oldest first.
    static QStringList shownTexts();
    // Forgets the recorded texts and the queued answers.
    static void clearShown();
};

} // namespace kv
