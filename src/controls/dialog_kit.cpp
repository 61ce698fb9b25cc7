#include "controls/dialog_kit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace kv {

QFont tahomaWithCell(int cellPx) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    int pixelSize = cellPx;
    font.setPixelSize(pixelSize);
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

} // namespace kv
