// The About window. See about_dialog.h.
#include "app/about_dialog.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>

#include "app/settings_dialog.h"
#include "controls/dialog_artwork.h"

namespace kv {

Tabout_form::Tabout_form(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about_form"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QPixmap::fromImage(artwork::programIcon(32))));
    setFixedSize(443, 266);
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap::fromImage(artwork::aboutPicture()));
    Image1->setGeometry(0, 0, 443, 266);
}

void Tabout_form::showCentred(QWidget* mainWindow) {
    SettingsDialog::centreOver(this, mainWindow);
    if (isVisible()) hide();
    exec();
}

} // namespace kv
