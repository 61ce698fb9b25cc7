// The program's one look: the dark colours of the main window's chrome, given to every
// window and dialog so the program reads as one piece. Standard controls (push buttons,
// group boxes, edits, lists, check boxes, radio buttons, scroll bars, spin arrows) are
// drawn by Qt's Fusion style from a dark palette, which draws every part of them (check
// marks, arrows, focus marks) in the palette's colours on any desktop.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

class QWidget;

namespace kv::darkstyle {

// The colours of the look.
inline const QColor kWindow(45, 46, 52);
inline const QColor kBase(26, 27, 31);
inline const QColor kButton(64, 66, 74);
inline const QColor kText(226, 229, 236);
inline const QColor kMutedText(128, 131, 138);
inline const QColor kAccent(58, 110, 250);

// The dark palette, disabled colours included.
QPalette palette();

// The program's icon at the usual window sizes, from its scalable picture (the one that is
// installed for the desktop). Built once; UI thread only.
const QIcon& programIcon();

// Makes the look the application's own: the Fusion style and the dark palette for every
// window made from now on, those Qt makes itself included (message boxes, list popups,
// menus, Qt's file and colour dialogs). UI thread only; may be called again.
void applyToApplication();

// Gives `window` and all its present children the look: the Fusion style, the dark
// palette, the program's icon, and group boxes whose title sits on their top line. Colours
// a child was given for a light background (a light fill, dark text) are replaced by the
// palette's; the main window's own light-on-dark colours stay. Call it once the window's
// controls exist.
void apply(QWidget* window);

} // namespace kv::darkstyle
