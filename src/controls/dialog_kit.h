// Small building blocks shared by the settings dialogs: their font and the plain labels
// and push buttons they place at fixed positions.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QDialog;
class QImage;
class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace kv {

// Tahoma whose line (character cell) is at most cellPx pixels high; where Tahoma is
// missing, a sans serif of similar width keeps the captions inside their places.
QFont tahomaWithCell(int cellPx);

// A label sized to its text, placed at `at`.
QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at);

// A push button with the hand cursor at `place`; Enter in a field does not press it.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, QRect place);

// Makes `dialog` a fixed, modal, framed 443 x 266 window (title and close button only)
// whose whole client area is `picture`; returns the label that shows it.
QLabel* setUpPictureDialog(QDialog* dialog, const char* name, const QString& title,
                           const QImage& picture);

// The characters a key press types into a field, as the settings dialogs' key filters see
// them: Backspace types "\b" (with Control "\x7f"), Control with a letter types that
// letter's control character (so the copy, cut and paste shortcuts are typed characters;
// every paste shortcut types that of Control+V),
// any other key its printable text. Keys that type nothing (Delete, arrows, Home, Tab,
// Enter, Escape, function keys) give an empty text and are left to the field and the
// dialog.
QString typedText(const QKeyEvent& key);

} // namespace kv
