// Message boxes and their test seam. See message_box.h.
#include "kit/message_box.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <deque>

namespace kv {

namespace {

struct Seam {
    bool testMode = false;
    std::deque<MessageBox::Answer> answers;
    QStringList shown;
};

Seam& seam() {
    static Seam s;
    return s;
}

} // namespace

QString MessageBox::displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void MessageBox::information(QWidget* parent, const QString& text, const QString& caption) {
    if (seam().testMode) {
        seam().shown.append(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon,
                    // Without a caption the box carries the program's name, as its windows do.
                    caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption,
                    displayText(text), QMessageBox::Ok, parent);
    box.exec();
}

MessageBox::Answer MessageBox::question(QWidget* parent, const QString& caption,
                                        const QString& text) {
    if (seam().testMode) {
        seam().shown.append(text);
        if (seam().answers.empty()) return Answer::No;
        const Answer answer = seam().answers.front();
        seam().answers.pop_front();
        return answer == Answer::No ? Answer::No : Answer::Yes;
    }
    QMessageBox box(QMessageBox::NoIcon, caption, displayText(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBox::setTestMode(bool on) {
    seam().testMode = on;
}

bool MessageBox::testMode() {
    return seam().testMode;
}

void MessageBox::setNextAnswer(Answer answer) {
    seam().answers.push_back(answer);
}

QStringList MessageBox::shownTexts() {
    return seam().shown;
}

void MessageBox::clearShown() {
    seam().shown.clear();
    seam().answers.clear();
}

} // namespace kv
