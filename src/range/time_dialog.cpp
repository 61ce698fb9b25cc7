// The TimeSet dialog's layout and handlers. The six fields hold two digits each; OK joins
// each point's three fields with ":" and reads them with ParseTimeText, so minutes and
// seconds beyond 59 carry over and an emptied field makes the text invalid.
#include "range/time_dialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "controls/dialog_kit.h"
#include "kit/message_box.h"
#include "range/frames_dialog.h"
#include "range/time_parse.h"
#include "range/time_text.h"

namespace kv {

const QString TForm_time::kTimeErrorText =
    QStringLiteral("Time Error: It may cause by the reasons below.\r1. Incorrect time "
                   "format.\r2. Start point shouldn't be longer than End point.");

namespace {

constexpr QSize kClientSize{249, 141};
constexpr QSize kEditSize{32, 19};
// The room between two fields of one point, where the ":" stands.
constexpr int kEditGapPx = 12;

// The first of `families` at the largest pixel size whose line (character cell) is at
// most `cellPx` high and in which `text` is at most `widthPx` wide (unlimited for 0). A
// substituted family is often wider than the one the layout was drawn for; shrinking it
// keeps the captions out from under the fields.
QFont fittingFont(const QStringList& families, int cellPx, const QString& text = QString(),
                  int widthPx = 0) {
    QFont font;
    font.setFamilies(families);
    int pixelSize = cellPx;
    font.setPixelSize(pixelSize);
    const auto tooBig = [&] {
        const QFontMetrics metrics(font);
        return metrics.height() > cellPx ||
               (widthPx > 0 && metrics.horizontalAdvance(text) > widthPx);
    };
    while (pixelSize > 1 && tooBig()) {
        --pixelSize;
        font.setPixelSize(pixelSize);
    }
    return font;
}

// "hh:mm:ss" of a time, cut into its three two-digit fields.
void fillFields(int64_t timeUs, QLineEdit* hours, QLineEdit* minutes, QLineEdit* seconds) {
    const QString text = QString::fromStdString(timeText(timeUs));
    hours->setText(text.mid(0, 2));
    minutes->setText(text.mid(3, 2));
    seconds->setText(text.mid(6, 2));
}

// The typed text of a point as OK reads it.
QString fieldsText(const QLineEdit* hours, const QLineEdit* minutes, const QLineEdit* seconds) {
    return hours->text() + u':' + minutes->text() + u':' + seconds->text();
}

int64_t parseFields(const QLineEdit* hours, const QLineEdit* minutes, const QLineEdit* seconds) {
    return ParseTimeText(fieldsText(hours, minutes, seconds).toStdString(),
                         QLocale().decimalPoint().toStdString());
}

// The video's length as hh:mm:ss, with the part of a second when there is one (59.6 s is
// 00:00:59.6, not a rounded-down 00:00:59 that OK would take).
QString lengthText(int64_t durationUs) {
    QString text = QString::fromStdString(timeText(durationUs));
    const int64_t ms = (durationUs % 1000000) / 1000;
    if (ms > 0) {
        QString part = QString::number(ms).rightJustified(3, u'0');
        while (part.endsWith(u'0'))
            part.chop(1);
        text += QLocale().decimalPoint() + part;
    }
    return text;
}

} // namespace

QString TForm_time::rangeFault(int64_t startUs, int64_t endUs) const {
    const int64_t durationUs = m_clip.DurationUs;
    const QString start = fieldsText(SH_EDIT, SM_EDIT, SS_EDIT);
    const QString end = fieldsText(EH_EDIT, EM_EDIT, ES_EDIT);
    const QString length = lengthText(durationUs);
    if (startUs < 0)
        return QStringLiteral("The start point %1 is not a time: each field needs two digits.")
            .arg(start);
    if (endUs < 0)
        return QStringLiteral("The end point %1 is not a time: each field needs two digits.")
            .arg(end);
    if (startUs > durationUs)
        return QStringLiteral("The start point %1 lies after the end of the video (%2).")
            .arg(start, length);
    if (endUs > durationUs)
        return QStringLiteral("The end point %1 lies after the end of the video (%2).")
            .arg(end, length);
    if (endUs == startUs)
        return QStringLiteral("The end point %1 is the start point; it has to come after it.")
            .arg(end);
    if (endUs < startUs)
        return QStringLiteral("The end point %1 comes before the start point %2.").arg(end, start);
    return {};
}

TForm_time::TForm_time(const ClipState& clip, QWidget* parent)
    : SettingsDialog(parent), m_clip(clip) {
    buildLayout();
}

QLineEdit* TForm_time::addTimeEdit(const char* name, int left, int top, bool colonOnLeft) {
    if (colonOnLeft) {
        QLabel* colon = label(this, "", QStringLiteral(":"), {0, top});
        colon->move(left - kEditGapPx + (kEditGapPx - colon->width()) / 2,
                    top + (kEditSize.height() - colon->height()) / 2);
    }
    auto* edit = new QLineEdit(QStringLiteral("00"), this);
    edit->setObjectName(name);
    edit->setGeometry(QRect(QPoint(left, top), kEditSize));
    edit->setFrame(false);
    edit->setMaxLength(2);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
    edit->installEventFilter(this);
    return edit;
}

void TForm_time::buildLayout() {
    setObjectName("Form_time");
    setWindowTitle(QStringLiteral("TimeSet"));
    const QStringList tahoma = {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arial")};
    setFont(fittingFont(tahoma, 14));
    setFixedSize(kClientSize);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(16, 16, 217, 73);

    // Both captions in one font, fitted to the narrower room before the hour fields.
    const QStringList sansSerif = {QStringLiteral("MS Sans Serif"),
                                   QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    const QFont captionFont =
        fittingFont(sansSerif, 16, QStringLiteral("Start point: "), 96 - 2 - 30);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    const auto caption = [&](const char* name, const QString& text, QPoint at) {
        QLabel* l = label(this, name, text, at);
        l->setFont(captionFont);
        l->setPalette(black);
        l->adjustSize();
        return l;
    };
    Label9 = caption("Label9", QStringLiteral("Start point: "), {30, 31});
    Label12 = caption("Label12", QStringLiteral("End point: "), {33, 53});

    SH_EDIT = addTimeEdit("SH_EDIT", 96, 31, false);
    SM_EDIT = addTimeEdit("SM_EDIT", 140, 31, true);
    SS_EDIT = addTimeEdit("SS_EDIT", 184, 31, true);
    EH_EDIT = addTimeEdit("EH_EDIT", 96, 53, false);
    EM_EDIT = addTimeEdit("EM_EDIT", 140, 53, true);
    ES_EDIT = addTimeEdit("ES_EDIT", 184, 53, true);

    Button1 = pushButton(this, "Button1", QStringLiteral("OK"), QRect(32, 101, 75, 25));
    Button2 = pushButton(this, "Button2", QStringLiteral("Cancel"), QRect(137, 101, 75, 25));
    // Enter presses OK wherever the focus is.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

bool TForm_time::openForRange(QWidget* mainWindow) {
    fillFields(m_clip.RangeStartUs, SH_EDIT, SM_EDIT, SS_EDIT);
    fillFields(m_clip.RangeEndUs, EH_EDIT, EM_EDIT, ES_EDIT);
    return showCentred(mainWindow);
}

bool TForm_time::SH_EDITKeyPress(const QKeyEvent& key) {
    const QString typed = typedText(key);
    return std::all_of(typed.begin(), typed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void TForm_time::SH_EDITExit(QLineEdit* edit) {
    if (edit->text().size() < 2) edit->setText(u'0' + edit->text());
}

bool TForm_time::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const bool timeEdit = edit != nullptr && edit->parent() == this;
    if (timeEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!SH_EDITKeyPress(*key)) return true;
        // Enter presses OK without the focus leaving the edit: the edit is completed as
        // if it were left, so "7" counts as "07" and not as a malformed time.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) SH_EDITExit(edit);
    }
    if (timeEdit && event->type() == QEvent::FocusOut) {
        // Leaving means focus moving to another control of the dialog, not the dialog
        // losing the activation to another window (a message box) or to a popup.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            SH_EDITExit(edit);
    }
    return SettingsDialog::eventFilter(watched, event);
}

void TForm_time::Button1Click() {
    if (m_okRunning) return;
    // 1. Accepted comes first; when the check refuses, its message box takes the activation
    // away and the dialog's next activation clears the flag again.
    setAccepted(true);
    // 2-3.
    const int64_t startUs = parseFields(SH_EDIT, SM_EDIT, SS_EDIT);
    const int64_t endUs = parseFields(EH_EDIT, EM_EDIT, ES_EDIT);
    const QString reason = rangeFault(startUs, endUs);
    if (!reason.isEmpty()) {
        // The two general reasons, and on a line of its own the one that applies.
        MessageBox::information(this, kTimeErrorText + u'\r' + reason);
        return;
    }
    m_okRunning = true;
    // 4. The seek lets events run; the preview then shows the frame at the start point.
    setCursor(Qt::WaitCursor);
    emit seekRequested(startUs);
    unsetCursor();
    // 5.
    emit rangeChosen(startUs, endUs);
    // 6-8.
    emit rangeChanged(QStringLiteral("Start point: ") + QString::fromStdString(timeText(startUs)),
                      QStringLiteral("End point: ") + QString::fromStdString(timeText(endUs)));
    m_okRunning = false;
    // 9.
    accept();
}

void TForm_time::Button2Click() {
    if (m_okRunning) return;
    setAccepted(false);
    reject();
}

void TForm_time::done(int result) {
    if (m_okRunning) return;
    SettingsDialog::done(result);
}

} // namespace kv
