// The overwrite confirmation dialog: its layouts, its answer table and AskOverwrite.
#include "kit/confirm_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include <deque>

#include "controls/artwork.h"
#include "controls/dax_button.h"
#include "controls/dialog_artwork.h"
#include "controls/dialog_kit.h"
#include "kit/message_box.h"
#include "kit/settings_dialog.h"

namespace kv {

namespace {

constexpr int kButtonTop = 208;
constexpr int kButtonWidth = 95;
constexpr int kButtonHeight = 33;

// One instance serves all the dialogs, as the functions that fill it are static. Answers are taken
// from the front, one for each question, and asked grows until clearAsked().
struct Seam {
    bool testMode = false;
    std::deque<Tsure_Form::Button> answers;
    QStringList asked;
};

Seam& seam() {
    static Seam s;
    return s;
}

// The name is both the object name and the key of the button's picture strip, so changing it
// changes the artwork looked up. The parent owns the button.
TDaxButton* makeButton(QWidget* parent, const char* name, const char* spokenName) {
    auto* button = new TDaxButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->resize(kButtonWidth, kButtonHeight);
    button->setPicture(
        artwork::strip(QString::fromLatin1(name), QSize(kButtonWidth, kButtonHeight)));
    button->setAccessibleName(QString::fromLatin1(spokenName));
    return button;
}

} // namespace

Tsure_Form::Tsure_Form(QWidget* parent) : QDialog(parent) {
    Image1 =
        setUpPictureDialog(this, "sure_Form", QStringLiteral("Tips"), artwork::confirmBackground());

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // A label paints no background of its own, so the gradient shows through.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif")});
    font.setPixelSize(12);
    Label1->setFont(font);
    Label1->move(48, 54);

    ok_button = makeButton(this, "ok_button", "Replace");
    yesall_button = makeButton(this, "yesall_button", "Replace all");
    no_button = makeButton(this, "no_button", "Skip");
    cancel_button = makeButton(this, "cancel_button", "Cancel");
    connect(ok_button, &TDaxButton::clicked, this, &Tsure_Form::OK_buttonClick);
    connect(yesall_button, &TDaxButton::clicked, this, &Tsure_Form::YESALL_buttonClick);
    connect(no_button, &TDaxButton::clicked, this, &Tsure_Form::NO_buttonClick);
    connect(cancel_button, &TDaxButton::clicked, this, &Tsure_Form::cancel_buttonClick);

    FormCreate();
}

// Gives the record its starting values. The x of 0 is provisional: FormActivate() sets the real
// one for the buttons a layout uses.
void Tsure_Form::FormCreate() {
    m_answer.Yes = false;
    m_answer.YesToAll = false;
    m_answer.Cancelled = false;
    m_answer.ButtonLayout = kTwoButtons;
    for (TDaxButton* b : {ok_button, yesall_button, no_button, cancel_button})
        b->move(0, kButtonTop);
}

OverwriteAnswer& Tsure_Form::answer() {
    return m_answer;
}

const OverwriteAnswer& Tsure_Form::answer() const {
    return m_answer;
}

// A name of 45 characters becomes its first 40 and "...", while one of exactly 40 stays whole. The
// cut also drops the file's extension, which is why AskOverwrite() puts the whole name in the
// tooltip.
QString Tsure_Form::questionFor(const QString& path) {
    QString name = QFileInfo(path).fileName();
    // Counted in characters, not UTF-16 units, so a cut never splits one.
    const QList<uint> characters = name.toUcs4();
    if (characters.size() > kShownNameLength)
        name = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                                 kShownNameLength) +
               QStringLiteral("...");
    return name + QLatin1Char('\r') + QStringLiteral("already exist,overwrite currently file?");
}

// The layout, tooltip and question must be set before the dialog is shown or FormActivate() is
// called, since FormActivate() reads all three.
OverwriteAnswer Tsure_Form::AskOverwrite(QWidget* mainWindow, const QString& path, int32_t layout) {
    SettingsDialog::centreOver(this, mainWindow);
    m_answer.ButtonLayout = layout;
    const QString name = QFileInfo(path).fileName();
    if (name.toUcs4().size() > kShownNameLength) Label1->setToolTip(name);
    m_answer.Question = questionFor(path);

    if (seam().testMode) {
        // This clears the previous answer, so it has to run before applyAnswer().
        FormActivate();
        seam().asked.append(m_answer.Question);
        // With no answer queued, Close leaves Yes, YesToAll and Cancelled all false.
        Button button = Button::Close;
        if (!seam().answers.empty()) {
            button = seam().answers.front();
            seam().answers.pop_front();
        }
        applyAnswer(button);
    } else {
        // A modal loop only starts for a hidden dialog.
        if (isVisible()) hide();
        // Returns once a click handler or the title bar has closed the dialog. The result code is
        // ignored because the handlers have already written the answer to m_answer.
        exec();
    }

    // FormActivate() fills only an empty tooltip, so a name left here would show up again with the
    // next question.
    Label1->setToolTip(QString());
    QCoreApplication::processEvents();
    return m_answer;
}

// Coming back from another window also lands here: the flags are cleared and the focus returns to
// the default button. A click is not lost by this, as it records its answer and closes the dialog
// at once.
bool Tsure_Form::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(e);
}

void Tsure_Form::showEvent(QShowEvent* e) {
    // Laid out before the first paint, too, so the buttons never show in an old place.
    FormActivate();
    QDialog::showEvent(e);
}

// Brings the dialog in line with m_answer's layout and question, and clears the flags so that
// closing it without a button reads as a plain no. All four buttons are hidden first because the
// previous showing may have used the other layout.
void Tsure_Form::FormActivate() {
    m_answer.Yes = false;
    m_answer.YesToAll = false;
    m_answer.Cancelled = false;
    for (TDaxButton* b : {ok_button, yesall_button, no_button, cancel_button})
        b->hide();
    if (m_answer.ButtonLayout == kTwoButtons) {
        ok_button->move(122, kButtonTop);
        cancel_button->move(227, kButtonTop);
        ok_button->show();
        cancel_button->show();
    } else if (m_answer.ButtonLayout == kFourButtons) {
        // The four places are 105 apart, a button's 95 and a gap of 10: 17, 122, 227 and 332. The
        // two-button layout uses the middle two.
        ok_button->move(17, kButtonTop);
        cancel_button->move(332, kButtonTop);
        yesall_button->move(122, kButtonTop);
        no_button->move(227, kButtonTop);
        for (TDaxButton* b : {ok_button, yesall_button, no_button, cancel_button})
            b->show();
    }
    // Each line is cut to the room right of the text's left margin; a cut name shows whole
    // in the tooltip.
    const int room = width() - 2 * Label1->x();
    QStringList lines = MessageBox::displayText(m_answer.Question).split(u'\n');
    bool cut = false;
    for (QString& line : lines) {
        // Cutting in the middle keeps both the start and the end of the line visible.
        const QString shown = Label1->fontMetrics().elidedText(line, Qt::ElideMiddle, room);
        cut |= shown != line;
        line = shown;
    }
    Label1->setText(lines.join(u'\n'));
    // The answer that keeps the existing file is the default one: Enter gives it.
    (m_answer.ButtonLayout == kFourButtons ? no_button : cancel_button)->setFocus();
    Label1->adjustSize();
    // A name of 40 characters or fewer can still be too wide in pixels. The tooltip then gets the
    // whole question, unless AskOverwrite() has already put the full name there.
    if (cut && Label1->toolTip().isEmpty())
        Label1->setToolTip(MessageBox::displayText(m_answer.Question));
}

// Relies on FormActivate() having cleared the flags, since Close sets nothing and Ok leaves
// YesToAll alone. YesToAll sets Yes as well, so a caller that tests only Yes still sees consent.
void Tsure_Form::applyAnswer(Button button) {
    switch (button) {
    case Button::Ok:
        m_answer.Yes = true;
        break;
    case Button::YesToAll:
        m_answer.Yes = true;
        m_answer.YesToAll = true;
        break;
    case Button::No:
        m_answer.Yes = false;
        break;
    case Button::Cancel:
        m_answer.Yes = false;
        m_answer.Cancelled = true;
        break;
    case Button::Close:
        break;
    }
}

void Tsure_Form::OK_buttonClick() {
    applyAnswer(Button::Ok);
    accept();
}

void Tsure_Form::YESALL_buttonClick() {
    applyAnswer(Button::YesToAll);
    accept();
}

// No and Cancel both end in reject(), so only the Cancelled flag tells them apart.
void Tsure_Form::NO_buttonClick() {
    applyAnswer(Button::No);
    reject();
}

void Tsure_Form::cancel_buttonClick() {
    applyAnswer(Button::Cancel);
    reject();
}

void Tsure_Form::setTestMode(bool on) {
    seam().testMode = on;
}

void Tsure_Form::setNextAnswer(Button button) {
    seam().answers.push_back(button);
}

QStringList Tsure_Form::askedQuestions() {
    return seam().asked;
}

// Test mode itself stays as it was set.
void Tsure_Form::clearAsked() {
    seam().asked.clear();
    seam().answers.clear();
}

} // namespace kv
