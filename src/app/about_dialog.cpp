// The About window. See about_dialog.h.
#include "app/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include "controls/dialog_artwork.h"
#include "controls/dialog_kit.h"
#include "kit/settings_dialog.h"

namespace kv {

Tabout_form::Tabout_form(QWidget* parent) : QDialog(parent) {
    Image1 =
        setUpPictureDialog(this, "about_form", QStringLiteral("About"), artwork::aboutPicture());
}

void Tabout_form::showCentred(QWidget* mainWindow) {
    SettingsDialog::centreOver(this, mainWindow);
    // Qt applies a change of modality only to a hidden window, so one already on screen is hidden
    // first; otherwise exec() could run it without blocking the main window.
    if (isVisible()) hide();
    exec();
}

} // namespace kv
