/*
 * Builds the common parts of fixed-size dialogs: a font fitted to a line height, labels and
 * buttons placed by coordinates, a picture-backed window, and the text a key press stands for. The
 * functions keep no state between calls. The widgets they return belong to their Qt parent, which
 * deletes them.
 */
#include "controls/dialog_kit.h"

#include "controls/dialog_artwork.h"

#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace kv {

QFont tahomaWithCell(int cellPx) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    int pixelSize = cellPx;
    font.setPixelSize(pixelSize);
    // A line is usually taller than the font's pixel size, so the search starts at the cell height
    // and shrinks until the line fits, stopping at 1 at the latest.
    while (pixelSize > 1 && QFontMetrics(font).height() > cellPx) {
        --pixelSize;
        font.setPixelSize(pixelSize);
    }
    return font;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(at);
    // Polishing applies the style sheet's font first; otherwise adjustSize() could measure the
    // wrong one.
    l->ensurePolished();
    l->adjustSize();
    return l;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
}

QLabel* setUpPictureDialog(QDialog* dialog, const char* name, const QString& title,
                           const QImage& picture) {
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    // A fixed dialog frame: a title and a close button, no resizing.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    dialog->setWindowIcon(QIcon(QPixmap::fromImage(artwork::programIcon(32))));
    dialog->setFixedSize(443, 266);
    dialog->setModal(true);
    // Later siblings stack above earlier ones, so call this before creating the dialog's controls,
    // or the picture covers them.
    auto* image = new QLabel(dialog);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(QPixmap::fromImage(picture));
    image->setGeometry(0, 0, 443, 266);
    return image;
}

QString typedText(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    switch (key.key()) {
    case Qt::Key_Backspace:
        return control ? QString(QChar(0x7f)) : QStringLiteral("\b");
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return {};
    default:
        break;
    }
    // Every paste shortcut (Shift+Insert too) types the control character of Control+V.
    if (key.matches(QKeySequence::Paste)) return QString(QChar(0x16));
    // The letter keys are consecutive, so Control+C gives 67 - 65 + 1 = 3. Alt is excluded because
    // AltGr can arrive as Control+Alt and type a printable character.
    if (control && !modifiers.testFlag(Qt::AltModifier) && key.key() >= Qt::Key_A &&
        key.key() <= Qt::Key_Z)
        return QString(QChar(key.key() - Qt::Key_A + 1));
    QString text;
    for (const QChar c : key.text())
        if (c.isPrint()) text += c;
    return text;
}

} // namespace kv
