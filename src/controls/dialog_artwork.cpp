// Drawing of the icon, the confirmation background, the About picture and the splash
// picture. See dialog_artwork.h.
#include "controls/dialog_artwork.h"

#include "controls/artwork_kit.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace kv::artwork {

using namespace kit;

namespace {

// The two icon blues are reused for the About picture's top band and its large digit, so changing
// them recolours those as well. The accent serves the maker's logo and the splash picture's glow
// and rule.
const QColor kIconTop(84, 140, 255);
const QColor kIconBottom(30, 78, 220);
const QColor kAccent(58, 110, 250);
// Shown by both the About and the splash picture. The large "5" in aboutPicture() is a literal of
// its own, so a new major version has to be entered there too.
const char* const kVersionText = "Version 5.2";

// The icon drawn into a square of side `s` at the painter's origin.
void paintIcon(QPainter& p, double s) {
    // Every measure is a fraction of `s`, so one drawing serves all sizes. The 3% margin leaves
    // room for the outline, half of which falls outside the tile.
    const QRectF tile(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    const double radius = s * 0.22;
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, kIconTop);
    fill.setColorAt(1, kIconBottom);
    // The outline grows with the icon but never gets thinner than one pixel: 1.5 at size 96, and 1
    // rather than 0.5 at size 32.
    p.setPen(QPen(QColor(18, 52, 160), std::max(1.0, s / 64)));
    p.setBrush(fill);
    p.drawRoundedRect(tile, radius, radius);

    // A soft sheen over the upper half.
    QPainterPath sheen;
    sheen.addRoundedRect(tile.adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.5), radius * 0.8,
                         radius * 0.8);
    // The shine reaches zero at the tile's middle, just below the sheen's lower edge. At s = 100
    // the sheen ends at y = 47 and the gradient at 50, so the shape ends without a visible step.
    QLinearGradient shine(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    // fillPath() does not use the pen; it is turned off here for the film, photo, hill and sun
    // below, which are fills without outlines.
    p.setPen(Qt::NoPen);
    p.fillPath(sheen, shine);

    // A film frame behind, with its perforations.
    const QRectF film(s * 0.30, s * 0.18, s * 0.50, s * 0.42);
    p.setBrush(QColor(16, 36, 110, 200));
    p.drawRoundedRect(film, s * 0.04, s * 0.04);
    p.setBrush(QColor(255, 255, 255, 170));
    for (int k = 0; k < 4; ++k) {
        // Left edges lie at 10, 32, 54 and 76% of the film's width. A hole is 12% wide, so the
        // last one ends at 88%, which leaves nearly equal margins.
        const double x = film.left() + film.width() * (0.1 + 0.22 * k);
        p.drawRect(QRectF(x, film.top() + s * 0.03, s * 0.06, s * 0.035));
        p.drawRect(QRectF(x, film.bottom() - s * 0.065, s * 0.06, s * 0.035));
    }

    // A still picture in front: white border, sky, a hill and a sun.
    const QRectF photo(s * 0.18, s * 0.38, s * 0.50, s * 0.40);
    p.setBrush(QColor(255, 255, 255));
    // Painted after the film, so it hides the film's lower left part, including the first three
    // holes of the bottom row.
    p.drawRoundedRect(photo, s * 0.03, s * 0.03);
    const QRectF inner = photo.adjusted(s * 0.035, s * 0.035, -s * 0.035, -s * 0.035);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    sky.setColorAt(0, QColor(120, 180, 255));
    sky.setColorAt(1, QColor(200, 228, 255));
    p.setBrush(sky);
    p.drawRect(inner);
    QPainterPath hill;
    hill.moveTo(inner.bottomLeft());
    // Two peaks with a dip between them. The fractions count down from the top, so the left peak
    // at 0.40 is higher than the right one at 0.52.
    hill.lineTo(inner.left() + inner.width() * 0.35, inner.top() + inner.height() * 0.40);
    hill.lineTo(inner.left() + inner.width() * 0.58, inner.top() + inner.height() * 0.70);
    hill.lineTo(inner.left() + inner.width() * 0.75, inner.top() + inner.height() * 0.52);
    hill.lineTo(inner.bottomRight());
    hill.closeSubpath();
    p.setBrush(QColor(40, 150, 80));
    p.drawPath(hill);
    p.setBrush(QColor(255, 196, 60));
    // Both radii come from the width, because the inner area is wider than high and a radius taken
    // from each side would give an oval.
    p.drawEllipse(QPointF(inner.left() + inner.width() * 0.78, inner.top() + inner.height() * 0.28),
                  inner.width() * 0.09, inner.width() * 0.09);
}

// The maker's small logo: a ring with a dot beside the maker's name, `height` pixels high,
// with its left edge at `left` and its middle at `middleY`.
void paintMakerLogo(QPainter& p, double left, double middleY, double height, const QColor& ink) {
    const double r = height / 2;
    p.setPen(QPen(ink, std::max(1.2, height / 9)));
    p.setBrush(Qt::NoBrush);
    // The ring's radius is kept below half the height so that the pen fits as well: at height 20
    // it is 8.5, and with half of the 2.2 pixel pen it reaches 9.6 of the 10 available.
    p.drawEllipse(QPointF(left + r, middleY), r * 0.85, r * 0.85);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    // Up and to the right of the ring's centre, painted last so that it lies over the ring's inner
    // edge.
    p.drawEllipse(QPointF(left + r * 1.35, middleY - r * 0.35), r * 0.32, r * 0.32);
    QFont font = uiFont(height * 0.62);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(font);
    p.setPen(ink);
    // The text box has the ring's height and middle, so vertical centring lines the name up with
    // the ring.
    p.drawText(QRectF(left + height + 5, middleY - height / 2, 200, height),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvalle Studio"));
}

} // namespace

QImage programIcon(int size) {
    if (size < 1) return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the tile does not reach the corners, so the image
    // must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    setHints(p);
    paintIcon(p, size);
    return image;
}

QImage confirmBackground() {
    // The size setUpPictureDialog() gives its window, where the picture is shown unscaled; change
    // both together. No clearing is needed, since the gradient covers every pixel.
    QImage image(443, 266, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, image.height());
    g.setColorAt(0, QColor(52, 54, 61));
    g.setColorAt(1, QColor(34, 35, 40));
    p.fillRect(image.rect(), g);
    return image;
}

QImage aboutPicture() {
    QImage image(443, 266, QImage::Format_RGB32);
    QPainter p(&image);
    setHints(p);

    // The same two greys as in confirmBackground(); change them together to keep the pictures
    // alike.
    QLinearGradient background(0, 0, 0, image.height());
    // The dark of the program's windows, a little lighter at the top.
    background.setColorAt(0, QColor(52, 54, 61));
    background.setColorAt(1, QColor(34, 35, 40));
    p.fillRect(image.rect(), background);
    // A blue band along the top edge.
    QLinearGradient band(0, 0, image.width(), 0);
    band.setColorAt(0, kIconBottom);
    band.setColorAt(1, kIconTop);
    p.fillRect(QRectF(0, 0, image.width(), 4), band);

    // paintIcon() draws at the origin, so the origin is moved for it. Restoring brings back the
    // absolute coordinates that the rest of the picture uses.
    p.save();
    p.translate(26, 26);
    paintIcon(p, 64);
    p.restore();

    // The name, and the large major version number after it.
    const QFont nameFont = uiFont(34);
    p.setFont(nameFont);
    p.setPen(QColor(236, 238, 243));
    const QString name = QStringLiteral("Kestrova");
    // The name is measured because its width depends on the font found. A name 150 pixels wide
    // puts the digit's box at 106 + 150 + 10 = 266.
    const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
    p.drawText(QRectF(106, 28, nameWidth + 4, 44), Qt::AlignLeft | Qt::AlignVCenter, name);
    const QFont versionFont = uiFont(62, QFont::Black);
    p.setFont(versionFont);
    // The gradient is in picture coordinates, not relative to the digit, so it must move along if
    // the digit's box moves. Text is painted with the pen, hence the gradient brush inside a pen.
    QLinearGradient five(0, 14, 0, 84);
    five.setColorAt(0, kIconTop);
    five.setColorAt(1, kIconBottom);
    p.setPen(QPen(QBrush(five), 1));
    p.drawText(QRectF(106 + nameWidth + 10, 12, 60, 76), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("5"));

    p.setFont(uiFont(12, QFont::Normal));
    p.setPen(QColor(150, 155, 166));
    p.drawText(QRectF(108, 70, 220, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(kVersionText));

    // A rule, the paragraph about the maker.
    p.setPen(QPen(QColor(74, 77, 86), 1));
    // A one-pixel line centred on 108.5 covers exactly row 108; on a whole number, antialiasing
    // would spread it over two rows. It ends at 417, as far from the right edge as 26 is from the
    // left.
    p.drawLine(QPointF(26, 108.5), QPointF(417, 108.5));
    p.setFont(uiFont(12.5, QFont::Normal));
    p.setPen(QColor(214, 217, 224));
    p.drawText(QRectF(26, 120, 391, 84), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Kestrova turns a video into still pictures: pick a range, a rate "
                              "and a size, and every chosen frame becomes a picture file. It is "
                              "made by Orvalle Studio, a small team that builds plain, quick "
                              "tools for people who work with video and photographs."));

    // The maker's logo at the bottom right, the copyright line at the bottom left.
    paintMakerLogo(p, 290, 236, 20, QColor(196, 200, 210));
    // The logo left its own font and pen on the painter, so both are set again.
    p.setFont(uiFont(11, QFont::Normal));
    p.setPen(QColor(128, 131, 138));
    p.drawText(QRectF(26, 226, 240, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("\u00A9 Orvalle Studio. All rights reserved."));
    return image;
}

QImage splashPicture() {
    const QSize size(460, 270);
    const double shadow = 16; // room for the shadow on every side
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    setHints(p);

    // The card sits 4 pixels higher than centred because its shadow falls 5 pixels downwards. It
    // spans 16 to 444 across and 12 to 250 down.
    const QRectF card(shadow, shadow - 4, size.width() - 2 * shadow, size.height() - 2 * shadow);
    const double radius = 18;

    // The soft shadow: stacked rounded outlines of falling opacity.
    p.setPen(Qt::NoPen);
    for (int k = static_cast<int>(shadow); k >= 1; --k) {
        const double t = double(k) / shadow;
        // The layers overlap, so the darkness adds up towards the card. The alpha is 1 at k = 16,
        // 4 at k = 8 and 10 at k = 1; the added 1 keeps the outermost layer from vanishing.
        p.setBrush(QColor(0, 0, 0, int(std::lround(10 * (1 - t) * (1 - t))) + 1));
        p.drawRoundedRect(card.adjusted(-k, -k + 5, k, k + 5), radius + k, radius + k);
    }

    // The card: deep blue-black with a light in the upper left.
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, radius, radius);
    QLinearGradient base(card.topLeft(), card.bottomRight());
    base.setColorAt(0, QColor(32, 40, 66));
    base.setColorAt(1, QColor(12, 14, 22));
    p.fillPath(cardPath, base);
    // Centred at (136, 72) in the picture, behind the icon. Beyond the radius the last stop's zero
    // alpha continues, so the base gradient shows unchanged there.
    QRadialGradient glow(card.topLeft() + QPointF(120, 60), 300);
    glow.setColorAt(0, withAlpha(kAccent, 110));
    glow.setColorAt(1, withAlpha(kAccent, 0));
    p.fillPath(cardPath, glow);

    // Film perforations along the bottom edge, clipped to the card.
    p.save();
    p.setClipPath(cardPath);
    p.setBrush(QColor(255, 255, 255, 18));
    // Holes start at x = 30, 56 and so on up to 420. The limit of 434 applies to a hole's left
    // edge, and the last one ends at 433, inside the card.
    for (double x = card.left() + 14; x < card.right() - 10; x += 26)
        p.drawRoundedRect(QRectF(x, card.bottom() - 22, 13, 9), 2, 2);
    p.restore();
    // Outlined only after the clip is gone, since the clip would cut off the outer half of the
    // line.
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cardPath);

    p.save();
    p.translate(card.left() + 34, card.top() + 44);
    paintIcon(p, 96);
    p.restore();

    const double textLeft = card.left() + 150;
    const QFont nameFont = uiFont(44);
    p.setFont(nameFont);
    p.setPen(QColor(244, 246, 250));
    p.drawText(QRectF(textLeft, card.top() + 46, 260, 56), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Kestrova"));
    QLinearGradient rule(textLeft, 0, textLeft + 200, 0);
    rule.setColorAt(0, withAlpha(kAccent, 230));
    rule.setColorAt(1, withAlpha(kAccent, 0));
    // The fade is complete 2 pixels before the bar's right end, so no hard edge shows.
    p.fillRect(QRectF(textLeft + 2, card.top() + 106, 200, 2), rule);
    p.setFont(uiFont(15, QFont::Normal));
    p.setPen(QColor(178, 188, 210));
    p.drawText(QRectF(textLeft + 2, card.top() + 114, 260, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Every frame, a picture."));
    p.setFont(uiFont(12, QFont::Normal));
    p.setPen(QColor(128, 138, 160));
    p.drawText(QRectF(textLeft + 2, card.top() + 138, 260, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(kVersionText));

    paintMakerLogo(p, card.right() - 150, card.bottom() - 44, 18, QColor(196, 204, 222));
    // Painting is ended before the conversion reads the pixels. Translucent white of alpha 40 is
    // held as 40, 40, 40 while painting and becomes 255, 255, 255 again with its alpha kept apart.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace kv::artwork
