// The About window: one drawn picture that carries the whole content (icon, product name
// with its major version, a paragraph about the maker, the maker's logo), opened from the
// main window's menu and closed through its title bar.
#pragma once

#include <QDialog>

class QLabel;

namespace kv {

class Tabout_form : public QDialog {
    Q_OBJECT
public:
    // Creates the window with its 443 x 266 picture; it is not shown.
    explicit Tabout_form(QWidget* parent = nullptr);

    // Centres the window over `mainWindow` (left = main left + main width div 2 - own width
    // div 2, top likewise, outer sizes) and shows it modally until it is closed.
    void showCentred(QWidget* mainWindow);

    QLabel* Image1;
};

} // namespace kv
