/*
 * Draws one line of text into a box of a sheet's pixel memory through Qt, shortening it to fit and
 * clipping it to the box.
 */
#include "sheet_text_painter.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

namespace kv {

void QtSheetTextPainter::drawText(Picture& sheet, const IntRect& box, const std::string& text,
                                  int pixelHeight, SheetTextAlign align, PaletteEntry colour) {
    // An empty box or a picture without three bytes per pixel is left untouched, as the image
    // format below assumes three.
    if (sheet.bytesPerPixel() != 3 || box.width() <= 0 || box.height() <= 0) return;
    // The sheet's own rows, blue, green, red, as Qt's BGR888 lays them out: no copy.
    QImage image(sheet.data(), sheet.width(), sheet.height(),
                 static_cast<qsizetype>(sheet.stride()), QImage::Format_BGR888);
    QPainter painter(&image);
    const QRect rect(box.left, box.top, box.width(), box.height());
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Qt rejects pixel sizes of zero or less, hence the minimum of 1.
    font.setPixelSize(std::max(1, pixelHeight));
    painter.setFont(font);
    painter.setPen(QColor(colour.r, colour.g, colour.b));
    // Measured with the same font that draws, so the ellipsis falls where the box ends.
    const QString elided =
        QFontMetrics(font).elidedText(QString::fromStdString(text), Qt::ElideRight, rect.width());
    const Qt::Alignment flags =
        Qt::AlignVCenter | (align == SheetTextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft);
    painter.drawText(rect, static_cast<int>(flags), elided);
}

} // namespace kv
