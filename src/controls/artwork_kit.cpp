// The shared drawing kit of the artwork painter: state shading, faces, the strip builder
// and the small symbols several buttons use.
#include "controls/artwork_kit.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv::artwork::kit {

namespace {

// Hover mixes 16% of this blue into cool and grey colours; shade() leaves warm ones free of it.
const QColor kHoverTint(96, 150, 255);

} // namespace

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Blends each channel linearly on the 0..1 scale. t is not clamped, so callers must keep it in
// range. Alpha blends too, which is why shade() puts the original alpha back afterwards.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The colour c as it looks in a state: hover lighter and bluer, pressed darker, disabled a
// grey of lower contrast.
QColor shade(const QColor& c, State s) {
    // Faces, borders and gradient ends all pass through here, so changing a factor alters that
    // state for everything paintFace draws.
    switch (s) {
    case State::Normal:
        return c;
    case State::Hover: {
        // Warm faces only lighten: tinting orange toward blue would only make it dull.
        const bool warm = c.hslHue() >= 0 && c.hslHue() < 60 && c.hslSaturation() > 128;
        // Greys have hue -1 and fail the warm test, so they take the blue tint like cool colours
        // do.
        QColor hover = warm ? c.lighter(112) : mix(c.lighter(115), kHoverTint, 0.16);
        // The tint is opaque, so mixing raises the alpha of a translucent colour: 100 would become
        // about 125. Restoring it keeps see-through parts equally see-through in every state.
        hover.setAlpha(c.alpha());
        return hover;
    }
    case State::Pressed: {
        QColor pressed = c.darker(128);
        pressed.setAlpha(c.alpha());
        return pressed;
    }
    case State::Disabled: {
        // Halves the grey range and lifts it by 40, so black becomes 40 and white 40 + 127 = 167.
        // Dark and light parts stay distinguishable but closer together.
        const int g = 40 + qGray(c.rgb()) * 50 / 100;
        return QColor(g, g, g, c.alpha());
    }
    }
    // Reached only by a value outside the four enumerators; the colour then passes through
    // unchanged.
    return c;
}

// Symbols and words move down a pixel while the button is held.
QPointF pressOffset(State s) {
    return s == State::Pressed ? QPointF(0, 1) : QPointF(0, 0);
}

QFont uiFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    // Qt takes whole pixel sizes above zero, so the size is rounded and then held at 1 or more:
    // 10.9 gives 11, and 0.3 gives 1 instead of 0.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void setHints(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Runs one drawing routine once per state into the four frames of a strip.
QImage buildStrip(QSize size, const FrameDraw& draw) {
    // Returns before any painter is opened, since a null image cannot be painted on.
    if (size.width() <= 0 || size.height() <= 0) return QImage();
    QImage image(size.width() * 4, size.height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the areas a routine leaves
    // unpainted would show garbage.
    image.fill(Qt::transparent);
    for (int k = 0; k < 4; ++k) {
        // A fresh painter for each frame keeps pens, brushes and transforms set by one state from
        // leaking into the next. It ends with the loop body, before another opens on the same
        // image.
        QPainter p(&image);
        setHints(p);
        // The clip is set before the translation, so it is in strip coordinates. For a button 24
        // wide, frame 2 is clipped to x 48..71 and its origin then moves to 48. Drawing that runs
        // over the edge cannot reach a neighbouring frame.
        p.setClipRect(QRect(k * size.width(), 0, size.width(), size.height()));
        p.translate(k * size.width(), 0);
        draw(p, QRectF(0, 0, size.width(), size.height()), kStates[k]);
    }
    return image;
}

void paintFace(QPainter& p, const QRectF& r, const Face& face, State s) {
    // A one-pixel pen is centred on its path, so the half-pixel inset makes the border cover whole
    // pixels. A 20-pixel-wide face gets a path from 0.5 to 19.5 and edges that stay inside r and
    // are not blurred over two pixels.
    const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, shade(face.top, s));
    fill.setColorAt(1, shade(face.bottom, s));
    p.setPen(QPen(shade(face.border, s), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, face.radius, face.radius);
    if (face.highlightAlpha > 0 && s != State::Pressed) {
        // A disabled face keeps a third of the highlight, so the default 50 becomes 16.
        const int alpha = s == State::Disabled ? face.highlightAlpha / 3 : face.highlightAlpha;
        p.setPen(QPen(QColor(255, 255, 255, alpha), 1));
        // The line stops short of the rounded corners. Limiting the inset to half the width keeps
        // its ends from crossing on a narrow face: 6 wide with radius 4 gives inset 3 and a line
        // of no length.
        const double inset = std::min(face.radius, box.width() / 2);
        p.drawLine(QPointF(box.left() + inset, box.top() + 1),
                   QPointF(box.right() - inset, box.top() + 1));
    }
}

// White words on a coloured face get a faint shadow so they stand off the face.
void drawWords(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
               const QColor& color, bool shadow) {
    p.setFont(font);
    // The shadow goes down first so that the words cover it where the two overlap.
    if (shadow) {
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(r.translated(0, 1), Qt::AlignCenter, text);
    }
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, text);
}

namespace {

// Walks round the circle adding four points per tooth, then puts a hole in the middle. With 8
// teeth a step is 45 degrees: each tooth is about 27 degrees wide at the root and 15 at the tip,
// leaving 18 degrees of root before the next.
QPainterPath gearPath(const QPointF& centre, double outerRadius, int teeth) {
    const double rootRadius = outerRadius * 0.74;
    const double holeRadius = outerRadius * 0.34;
    QPolygonF outline;
    const double step = 2 * std::numbers::pi / teeth;
    for (int i = 0; i < teeth; ++i) {
        // Subtracting a quarter turn points the first tooth straight up, as y grows downwards.
        const double a = i * step - std::numbers::pi / 2;
        // Each tooth: rise, flat top, fall, flat root; slightly tapered.
        const double angles[4] = {a - step * 0.30, a - step * 0.17, a + step * 0.17,
                                  a + step * 0.30};
        const double radii[4] = {rootRadius, outerRadius, outerRadius, rootRadius};
        for (int j = 0; j < 4; ++j) {
            outline << centre + QPointF(std::cos(angles[j]), std::sin(angles[j])) * radii[j];
        }
    }
    QPainterPath path;
    // With odd-even filling, the ellipse lying inside the outline counts as outside, so the hub is
    // a real hole through which the button face shows.
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(outline);
    path.closeSubpath();
    path.addEllipse(centre, holeRadius, holeRadius);
    return path;
}

} // namespace

void drawGear(QPainter& p, const QPointF& centre, double radius, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Small gears get one tooth fewer, which leaves each tooth and gap a little wider.
    p.drawPath(gearPath(centre, radius, radius < 7 ? 7 : 8));
}

void drawSpeechBubble(QPainter& p, const QRectF& r, const QColor& color) {
    // The body takes the upper 76% and the tail reaches down to the bottom of r. At height 20 the
    // body is 15.2 high and the tail hangs 4.8 below it.
    const QRectF body(r.left(), r.top(), r.width(), r.height() * 0.76);
    QPainterPath bubble;
    bubble.addRoundedRect(body, body.height() * 0.32, body.height() * 0.32);
    QPainterPath tail;
    // The tail starts one pixel inside the body so the two shapes overlap. United, they give one
    // outline with no line across the mouth of the tail.
    tail.moveTo(body.left() + body.width() * 0.22, body.bottom() - 1);
    tail.lineTo(body.left() + body.width() * 0.18, r.bottom());
    tail.lineTo(body.left() + body.width() * 0.44, body.bottom() - 1);
    tail.closeSubpath();
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bubble.united(tail).simplified());
    QFont font = uiFont(body.height() * 0.72);
    p.setFont(font);
    p.setPen(color);
    p.drawText(body, Qt::AlignCenter, QStringLiteral("?"));
}

void drawListSymbol(QPainter& p, const QRectF& r, const QColor& color) {
    const double rowGap = r.height() / 3;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < 3; ++i) {
        // The half step centres each row in its third: at height 15 the rows lie at 2.5, 7.5 and
        // 12.5.
        const double y = r.top() + rowGap * (i + 0.5);
        p.drawEllipse(QPointF(r.left() + 1.5, y), 1.7, 1.7);
        // The bar starts 5.5 in, clear of the dot that ends at 3.2, so r must be wider than 5.5.
        p.drawRoundedRect(QRectF(r.left() + 5.5, y - 1, r.width() - 5.5, 2), 1, 1);
    }
}

void drawDots(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Only the centre of r matters here: spacing and dot size are fixed, so the row is always 13.2
    // wide.
    const QPointF c = r.center();
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(c + QPointF(i * 5.0, 0), 1.6, 1.6);
}

void drawFolder(QPainter& p, const QRectF& r, const QColor& color) {
    QPainterPath path;
    // The tab covers the left 40% of the top edge, then slopes down to the body, whose top lies a
    // quarter of the height below r's top.
    const double tab = r.height() * 0.25;
    path.moveTo(r.left(), r.top() + 1);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + 1);
    path.lineTo(r.left() + r.width() * 0.5, r.top() + tab);
    path.lineTo(r.right(), r.top() + tab);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
}

// Two overlapping photographs: what a conversion produces.
void drawPicturesSymbol(QPainter& p, const QRectF& r, const QColor& color, const QColor& face) {
    const QRectF back(r.left() + r.width() * 0.22, r.top(), r.width() * 0.78, r.height() * 0.78);
    const QRectF front(r.left(), r.top() + r.height() * 0.22, r.width() * 0.78, r.height() * 0.78);
    p.setPen(QPen(color, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(back, 2, 2);
    // The back picture must already be drawn, as this fill covers its overlapped corner. It should
    // match the button face behind the symbol.
    p.setBrush(face);
    p.drawRoundedRect(front, 2, 2);
    // A mountain and a sun inside the front picture.
    QPainterPath hill;
    hill.moveTo(front.left() + 2, front.bottom() - 2);
    hill.lineTo(front.left() + front.width() * 0.38, front.top() + front.height() * 0.45);
    hill.lineTo(front.left() + front.width() * 0.62, front.top() + front.height() * 0.70);
    hill.lineTo(front.left() + front.width() * 0.76, front.top() + front.height() * 0.55);
    hill.lineTo(front.right() - 2, front.bottom() - 2);
    hill.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(hill);
    p.drawEllipse(QPointF(front.left() + front.width() * 0.72, front.top() + front.height() * 0.3),
                  front.width() * 0.09, front.width() * 0.09);
}

void drawCrossCircle(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The one-pixel inset leaves room for the outer half of the 1.8 pen, 0.9, so the ring stays
    // within r.
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    const QRectF x =
        r.adjusted(r.width() * 0.34, r.height() * 0.34, -r.width() * 0.34, -r.height() * 0.34);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

void drawTransportSymbol(QPainter& p, Transport kind, const QPointF& c, double size,
                         const QColor& color, const QColor& disc) {
    // Shapes are filled without an outline unless a case sets its own pen, as Play does.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double h = size;
    switch (kind) {
    case Transport::Play: {
        // Nudged right: a triangle's visual centre lies left of its box centre.
        const double w = h * 0.9;
        QPainterPath tri;
        tri.moveTo(c.x() - w * 0.38, c.y() - h / 2);
        tri.lineTo(c.x() + w * 0.62, c.y());
        tri.lineTo(c.x() - w * 0.38, c.y() + h / 2);
        tri.closeSubpath();
        // The pen in the fill colour rounds the corners and adds 0.75 on each side.
        p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tri);
        break;
    }
    case Transport::Pause: {
        const double barW = h * 0.30;
        const double gap = h * 0.24;
        // At size 20 the bars are 6 wide with 4.8 between them, 16.8 in all, centred on c.
        p.drawRoundedRect(QRectF(c.x() - gap / 2 - barW, c.y() - h / 2, barW, h), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + gap / 2, c.y() - h / 2, barW, h), 1.5, 1.5);
        break;
    }
    case Transport::Stop:
        p.drawRoundedRect(QRectF(c.x() - h * 0.45, c.y() - h * 0.45, h * 0.9, h * 0.9), 2, 2);
        break;
    case Transport::Previous:
    case Transport::Next: {
        const double dir = kind == Transport::Next ? 1.0 : -1.0;
        const double barW = h * 0.16;
        const double triW = h * 0.62;
        // Triangle pointing in dir, bar at the far side.
        const double left = c.x() - (triW + barW + 1) / 2;
        QPainterPath tri;
        if (dir > 0) {
            tri.moveTo(left, c.y() - h / 2);
            tri.lineTo(left + triW, c.y());
            tri.lineTo(left, c.y() + h / 2);
            p.drawRect(QRectF(left + triW + 1, c.y() - h / 2, barW, h));
        } else {
            p.drawRect(QRectF(left, c.y() - h / 2, barW, h));
            tri.moveTo(left + barW + 1 + triW, c.y() - h / 2);
            tri.lineTo(left + barW + 1, c.y());
            tri.lineTo(left + barW + 1 + triW, c.y() + h / 2);
        }
        tri.closeSubpath();
        p.drawPath(tri);
        break;
    }
    case Transport::Camera: {
        const double w = h * 1.25;
        const QRectF body(c.x() - w / 2, c.y() - h * 0.36, w, h * 0.82);
        p.drawRoundedRect(body, 2.5, 2.5);
        // The hump overlaps the body's top by 6% of the size, so the two join without a seam.
        p.drawRoundedRect(QRectF(c.x() - w * 0.2, body.top() - h * 0.16, w * 0.4, h * 0.22), 1.5,
                          1.5);
        const QPointF lens(c.x(), body.center().y());
        // The disc-coloured circle followed by a smaller one in the symbol colour leaves a ring.
        // It is painted over the body, so it looks like a cut-out only if disc matches what lies
        // behind.
        p.setBrush(disc);
        p.drawEllipse(lens, h * 0.27, h * 0.27);
        p.setBrush(color);
        p.drawEllipse(lens, h * 0.15, h * 0.15);
        break;
    }
    }
}

} // namespace kv::artwork::kit
