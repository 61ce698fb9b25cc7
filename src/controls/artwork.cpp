// The artwork painter: one drawing routine per button, run once for each of the four
// states, plus the panel pictures, the preview placeholder and the effect sample. The
// states share the routine and differ only in colours (see artwork_kit.h), so the four
// frames of a strip always match.
#include "controls/artwork.h"

#include "controls/artwork_kit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kv::artwork {

using namespace kit;

namespace {

// The program's colours.
const QColor kFieldColor(42, 43, 48);
const QColor kBarColor(53, 53, 53);
const QColor kProgressTop(85, 120, 252);
const QColor kProgressBottom(47, 90, 254);
// Shared by the range bar ("work_image") and the line on the markers' edge, so a change here keeps
// the two the same green.
const QColor kRangeGreen(23, 166, 46);
const QColor kAccentBlue(58, 110, 250);

// ---- buttons ---------------------------------------------------------------------------

// A coloured face with white words and an optional symbol before them.
void drawWordButton(QPainter& p, const QRectF& r, State s, const Face& face, const QString& word,
                    double fontPx,
                    const std::function<void(QPainter&, const QRectF&, const QColor&)>& symbol,
                    double symbolPx) {
    // The face goes down first because the symbol and words are painted over it. It gets no press
    // offset: only what lies on it moves.
    paintFace(p, r, face, s);
    const QColor ink = s == State::Disabled ? QColor(205, 205, 205) : QColor(255, 255, 255);
    const QFont font = uiFont(fontPx);
    const double wordWidth = QFontMetricsF(font).horizontalAdvance(word);
    // The gap grows with the symbol: 11 px gives round(4.95) = 5, 22 px gives round(9.9) = 10. An
    // empty symbol function adds neither gap nor width, so the word alone is centred.
    const double gap = symbol ? std::round(symbolPx * 0.45) : 0;
    const double total = wordWidth + (symbol ? symbolPx + gap : 0);
    // Symbol, gap and word are centred as one group, and the left edge is rounded to a whole pixel
    // before both are placed from it.
    double x = std::round(r.center().x() - total / 2);
    const QPointF offset = pressOffset(s);
    if (symbol) {
        const QRectF box(x, std::round(r.center().y() - symbolPx / 2), symbolPx, symbolPx);
        symbol(p, box.translated(offset), ink);
        // The word starts where the symbol and gap end. The press offset is added separately to
        // each box, so x itself must stay free of it.
        x += symbolPx + gap;
    }
    drawWords(p, QRectF(x, r.top(), wordWidth + 2, r.height()).translated(offset), word, font, ink,
              s != State::Disabled);
}

// Only the corner radius differs between the blue buttons, so Load and Convert keep one palette.
Face blueFace(double radius) {
    return Face{QColor(72, 128, 255), QColor(38, 88, 230), QColor(24, 60, 170), radius, 70};
}

void drawLoadButton(QPainter& p, const QRectF& r, State s) {
    drawWordButton(
        p, r, s, blueFace(3), QStringLiteral("Load"), 12,
        [](QPainter& q, const QRectF& box, const QColor& ink) { drawFolder(q, box, ink); }, 11);
}

void drawConvertButton(QPainter& p, const QRectF& r, State s) {
    const Face face = blueFace(7);
    // The symbol is drawn with the face's own colour as well as the ink. It has to be shaded for
    // the state here, because the symbol routine is told only colours, not the state.
    const QColor faceColor = shade(face.bottom, s);
    drawWordButton(
        p, r.adjusted(1, 1, -1, -1), s, face, QStringLiteral("Convert"), 21,
        [faceColor](QPainter& q, const QRectF& box, const QColor& ink) {
            drawPicturesSymbol(q, box, ink, faceColor);
        },
        22);
}

// Inset, corner radius, font size and symbol size equal those of drawConvertButton; only the
// colours, word and symbol differ. Change both together to keep the two buttons the same shape.
void drawCancelRunButton(QPainter& p, const QRectF& r, State s) {
    const Face face{QColor(255, 150, 60), QColor(238, 104, 20), QColor(170, 70, 10), 7, 70};
    drawWordButton(
        p, r.adjusted(1, 1, -1, -1), s, face, QStringLiteral("Cancel"), 21,
        [](QPainter& q, const QRectF& box, const QColor& ink) { drawCrossCircle(q, box, ink); },
        22);
}

// The confirmation dialog's buttons: white words on a flat blue face.
void drawDialogButton(QPainter& p, const QRectF& r, State s, const QString& word) {
    const Face face{QColor(52, 112, 245), QColor(46, 102, 235), QColor(36, 84, 205), 4, 35};
    // nullptr becomes an empty function, which drawWordButton tests before it calls it or makes
    // room for a symbol; the size of 0 is then not used.
    drawWordButton(p, r, s, face, word, 14, nullptr, 0);
}

// A dark tile that holds one small symbol: the top bar's Help and Menu buttons, the range
// button's gear and the folder field's browse button.
Face darkTile(double radius) {
    return Face{QColor(66, 68, 76), QColor(50, 52, 59), QColor(28, 29, 33), radius, 30};
}

// The switch names each state and has no default, so a compiler can warn when a new state is
// added. Normal leaves the switch and takes the colour after it.
QColor tileInk(State s) {
    switch (s) {
    case State::Hover:
        return QColor(255, 255, 255);
    case State::Pressed:
        return QColor(190, 194, 204);
    case State::Disabled:
        return QColor(100, 101, 104);
    case State::Normal:
        break;
    }
    return QColor(206, 210, 218);
}

void drawHelpButton(QPainter& p, const QRectF& r, State s) {
    // The tile is smaller than the button by 3 px at each side and 2 px above and below; the
    // strip's background shows in that margin.
    paintFace(p, r.adjusted(3, 2, -3, -2), darkTile(5), s);
    // Half the symbol's size is taken from the centre, 9 of 18 and 8 of 16, so a new size needs
    // both numbers changed.
    const QRectF symbol(r.center().x() - 9, r.center().y() - 8, 18, 16);
    drawSpeechBubble(p, symbol.translated(pressOffset(s)), tileInk(s));
}

void drawMenuButton(QPainter& p, const QRectF& r, State s) {
    paintFace(p, r.adjusted(3, 2, -3, -2), darkTile(5), s);
    const QRectF symbol(r.center().x() - 8, r.center().y() - 6.5, 16, 13);
    drawListSymbol(p, symbol.translated(pressOffset(s)), tileInk(s));
}

void drawGearButton(QPainter& p, const QRectF& r, State s) {
    paintFace(p, r, darkTile(4), s);
    // The shorter side sets the size, so the gear fits a button of any shape: 30 x 24 gives a
    // radius of 7.92.
    const double radius = std::min(r.width(), r.height()) * 0.33;
    drawGear(p, r.center() + pressOffset(s), radius, tileInk(s));
}

void drawBrowseButton(QPainter& p, const QRectF& r, State s) {
    const Face face{QColor(58, 60, 67), QColor(48, 50, 56), QColor(22, 23, 26), 2, 25};
    paintFace(p, r, face, s);
    // The dots are dimmer than other tile symbols while the button is at rest; the remaining
    // states use the shared tile colours.
    const QColor ink = s == State::Normal ? QColor(160, 164, 172) : tileInk(s);
    drawDots(p, r.translated(pressOffset(s)), ink);
}

// The four setting buttons: a light grey face with a gear and a title across the top; the
// lower part stays plain for the live value the button draws over it.
void drawSettingButton(QPainter& p, const QRectF& r, State s, const QString& title) {
    const QRectF box = r.adjusted(1, 1, -1, -1);
    // The disabled palette is written out in full, so that face is painted as Normal; passing s
    // would ask paintFace for its disabled look on top of it.
    if (s == State::Disabled) {
        // Disabled, the face sinks into the dark panel, so it does not read as a button.
        paintFace(p, box, Face{QColor(60, 62, 69), QColor(50, 52, 58), QColor(38, 39, 44), 7, 20},
                  State::Normal);
    } else {
        paintFace(p, box,
                  Face{QColor(236, 237, 241), QColor(204, 207, 214), QColor(150, 154, 163), 7, 160},
                  s);
    }

    // These two inks serve both Normal and Pressed. A press shows through the face and the offset,
    // not through the title's colour.
    QColor titleInk(72, 76, 86);
    QColor gearInk(98, 104, 118);
    if (s == State::Hover) {
        titleInk = QColor(36, 72, 170);
        gearInk = QColor(52, 102, 235);
    } else if (s == State::Disabled) {
        titleInk = QColor(118, 121, 128);
        gearInk = QColor(100, 103, 110);
    }
    const QPointF offset = pressOffset(s);

    // Fit the gear and title into the width, shrinking the title's font if need be.
    const double gearSize = 11;
    const double gap = 4;
    double fontPx = 12;
    QFont font = uiFont(fontPx);
    // The row must leave 6 px free at each side: in a box 120 wide, gear, gap and title may take
    // 108, so the title 93. The font shrinks by half a pixel at a time, and 8 px is the floor,
    // where the loop ends whether or not the title fits.
    while (fontPx > 8 &&
           QFontMetricsF(font).horizontalAdvance(title) + gearSize + gap > box.width() - 12) {
        fontPx -= 0.5;
        font = uiFont(fontPx);
    }
    // Measured again because the loop may have changed the font; the centring below needs the
    // width of the font that is drawn.
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(title);
    const double total = gearSize + gap + titleWidth;
    const double left = std::round(r.center().x() - total / 2);
    // The row hangs from the top of the face, not from its middle, so titles stay level and the
    // space below is left for the value whatever the button's height.
    const double rowCentre = box.top() + 11;
    drawGear(p, QPointF(left + gearSize / 2, rowCentre) + offset, gearSize / 2, gearInk);
    p.setFont(font);
    p.setPen(titleInk);
    p.drawText(QRectF(left + gearSize + gap, rowCentre - 8, titleWidth + 2, 16).translated(offset),
               Qt::AlignLeft | Qt::AlignVCenter, title);

    // A faint rule between the title and the value.
    QColor rule = shade(QColor(150, 154, 163), s);
    // The alpha is set after shading, so the rule is equally faint in each state whatever alpha
    // shade returns.
    rule.setAlpha(110);
    p.setPen(QPen(rule, 1));
    // A pen 1 px wide centred on 21.5 covers 21 to 22, one whole pixel row when the box starts on
    // a whole pixel. The rule takes no press offset, so it stays still while the title moves.
    p.drawLine(QPointF(box.left() + 10, box.top() + 21.5),
               QPointF(box.right() - 10, box.top() + 21.5));
}

// Playback buttons: a black disc with a ring and a light symbol.
void drawTransportButton(QPainter& p, const QRectF& r, State s, Transport kind) {
    // Leaves 2 px around the disc on the shorter side. A 48 px button gives a diameter of 44; the
    // ellipse is drawn 42 wide, and its 2 px ring reaches 1 px further out, back to 44.
    const double diameter = std::min(r.width(), r.height()) - 4;
    const QPointF c = r.center();
    const QRectF discBox(c.x() - diameter / 2, c.y() - diameter / 2, diameter, diameter);

    QColor ringColor(68, 71, 80);
    QColor ink(226, 229, 236);
    QColor discInner(30, 31, 36);
    QColor discOuter(6, 6, 8);
    // The colours above are the Normal look, and each case replaces only those that differ. Hover
    // and Disabled therefore keep the normal outer colour.
    switch (s) {
    case State::Hover:
        ringColor = QColor(80, 134, 255);
        ink = QColor(255, 255, 255);
        discInner = QColor(38, 44, 60);
        break;
    case State::Pressed:
        ringColor = QColor(46, 88, 200);
        ink = QColor(170, 180, 205);
        discInner = QColor(14, 15, 19);
        discOuter = QColor(0, 0, 0);
        break;
    case State::Disabled:
        ringColor = QColor(44, 45, 49);
        ink = QColor(78, 80, 85);
        discInner = QColor(20, 20, 22);
        break;
    case State::Normal:
        break;
    }

    // The light comes from above: the centre is raised by a quarter of the diameter. From there
    // the disc's lowest point is 0.25 + 0.5 = 0.75 diameters away, which is the gradient's radius,
    // so the outer colour is reached just at the bottom.
    QRadialGradient discFill(c - QPointF(0, diameter * 0.25), diameter * 0.75);
    discFill.setColorAt(0, discInner);
    discFill.setColorAt(1, discOuter);
    p.setPen(QPen(ringColor, diameter > 40 ? 2.0 : 1.6));
    p.setBrush(discFill);
    p.drawEllipse(discBox.adjusted(1, 1, -1, -1));

    const double symbolSize = diameter * (kind == Transport::Camera ? 0.36 : 0.34);
    // The outer disc colour goes along as it stands for this state, so the symbol routine needs no
    // state of its own.
    drawTransportSymbol(p, kind, c + pressOffset(s), symbolSize, ink, discOuter);
}

// What strip falls back to for a control name that has no entry in the table. The radius is at
// most 5 and never more than a quarter of the shorter side: a button 12 high gets 3.
void drawNeutralButton(QPainter& p, const QRectF& r, State s) {
    const Face face{QColor(120, 123, 130), QColor(96, 99, 106), QColor(60, 62, 68),
                    std::min(5.0, std::min(r.width(), r.height()) / 4), 50};
    paintFace(p, r, face, s);
}

using ButtonDraw = std::function<void(QPainter&, const QRectF&, State)>;

// The kind is captured by value, as are the texts in the two functions below, because the returned
// function is kept in the static table long after this call has ended.
ButtonDraw transport(Transport kind) {
    return [kind](QPainter& p, const QRectF& r, State s) { drawTransportButton(p, r, s, kind); };
}

ButtonDraw setting(const QString& title) {
    return [title](QPainter& p, const QRectF& r, State s) { drawSettingButton(p, r, s, title); };
}

ButtonDraw dialogButton(const QString& word) {
    return [word](QPainter& p, const QRectF& r, State s) { drawDialogButton(p, r, s, word); };
}

// Maps a control's name to its routine; the match is exact, case included. The table is built on
// the first call and is constant from then on, so a new button needs only a row here.
const QHash<QString, ButtonDraw>& buttonTable() {
    static const QHash<QString, ButtonDraw> table = {
        {QStringLiteral("OPEN_BUTTON"), drawLoadButton},
        {QStringLiteral("DaxButton4"), drawHelpButton},
        {QStringLiteral("DaxButton3"), drawMenuButton},
        {QStringLiteral("RUN_BUTTON"), drawConvertButton},
        {QStringLiteral("cancel_run"), drawCancelRunButton},
        {QStringLiteral("DaxButton2"), setting(QStringLiteral("Resize (Resolution)"))},
        {QStringLiteral("DaxButton5"), setting(QStringLiteral("Effect"))},
        {QStringLiteral("DaxButton6"), setting(QStringLiteral("Output Format"))},
        {QStringLiteral("DaxButton7"), setting(QStringLiteral("Frame Rate (Total Frames)"))},
        {QStringLiteral("DaxButton8"), drawGearButton},
        {QStringLiteral("DaxButton1"), drawBrowseButton},
        {QStringLiteral("PLAY_BUTTON"), transport(Transport::Play)},
        {QStringLiteral("PAUSE_BUTTON"), transport(Transport::Pause)},
        {QStringLiteral("STOP_BUTTON"), transport(Transport::Stop)},
        {QStringLiteral("PREV_BUTTON"), transport(Transport::Previous)},
        {QStringLiteral("NEXT_BUTTON"), transport(Transport::Next)},
        {QStringLiteral("CAP_BUTTON"), transport(Transport::Camera)},
        {QStringLiteral("ok_button"), dialogButton(QStringLiteral("Replace"))},
        {QStringLiteral("yesall_button"), dialogButton(QStringLiteral("Replace all"))},
        {QStringLiteral("no_button"), dialogButton(QStringLiteral("Skip"))},
        {QStringLiteral("cancel_button"), dialogButton(QStringLiteral("Cancel"))},
    };
    return table;
}

// ---- pictures --------------------------------------------------------------------------

QImage opaqueImage(QSize size, const QColor& fill) {
    // The format has no alpha channel, so translucent colours painted later blend with the fill
    // and the result stays opaque.
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

void verticalGradient(QImage& image, const QColor& top, const QColor& bottom) {
    // This painter ends when the function returns. That matters to the callers, which open their
    // own painter on the same image next: an image can have only one active painter.
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, image.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(image.rect(), g);
}

QImage topBar(QSize size) {
    QImage image = opaqueImage(size, kFieldColor);
    verticalGradient(image, QColor(50, 52, 59), QColor(34, 35, 40));
    QPainter p(&image);
    p.setPen(QColor(68, 70, 78));
    // Both end points of such a line are painted, hence width - 1 and height - 1 for the last
    // column and row.
    p.drawLine(0, 0, size.width() - 1, 0);
    p.setPen(QColor(16, 17, 19));
    p.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
    return image;
}

QImage bottomPanel(QSize size) {
    QImage image = opaqueImage(size, kFieldColor);
    verticalGradient(image, QColor(37, 38, 43), QColor(25, 26, 30));
    QPainter p(&image);
    // Dark above light, so the panel's top edge reads as a groove; the top bar has its light row
    // at the top instead.
    p.setPen(QColor(14, 15, 17));
    p.drawLine(0, 0, size.width() - 1, 0);
    p.setPen(QColor(54, 56, 63));
    p.drawLine(0, 1, size.width() - 1, 1);
    return image;
}

// The left end of an input field: a lighter edge column, a black one, then the field.
QImage fieldCap(QSize size) {
    QImage image = opaqueImage(size, kFieldColor);
    QPainter p(&image);
    p.setPen(QColor(78, 80, 88));
    p.drawLine(0, 0, 0, size.height() - 1);
    // A cap one pixel wide keeps just the lighter edge. Beyond the second column the colour is
    // that of "Image1" and "Image11", so the cap runs into the field without a seam.
    if (size.width() > 1) {
        p.setPen(QColor(0, 0, 0));
        p.drawLine(1, 0, 1, size.height() - 1);
    }
    return image;
}

QImage progressStrip(QSize size) {
    QImage image = opaqueImage(size, kProgressBottom);
    // A gradient is sampled at pixel centres, so over two rows it would give blends at 25% and
    // 75%. Painting the first row over the fill gives the pure end colours; with a single row only
    // the top colour shows.
    if (size.height() <= 2) {
        // At the bar's two rows the gradient is exactly its two end colours.
        QPainter p(&image);
        p.setPen(kProgressTop);
        p.drawLine(0, 0, size.width() - 1, 0);
    } else {
        verticalGradient(image, kProgressTop, kProgressBottom);
    }
    return image;
}

// The start marker at its design size, 10 x 19: a blue tab with a white bracket and the
// green range line down its right edge.
QImage startMarker() {
    QImage image(10, 19, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tab;
    // The tab is made 12 wide and clipped to 9. Its right corners start to round at 9.5, so the
    // clip removes them: the left side is rounded and the right side straight.
    tab.addRoundedRect(QRectF(0, 0, 12, 19), 2.5, 2.5);
    QLinearGradient fill(0, 0, 0, 19);
    fill.setColorAt(0, kProgressTop);
    fill.setColorAt(1, kProgressBottom.darker(115));
    p.setClipRect(QRect(0, 0, 9, 19));
    p.fillPath(tab, fill);
    p.setClipping(false);
    // The bracket and range line must fill whole pixels; with antialiasing they would smear over
    // neighbouring columns.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(255, 255, 255, 235));
    p.drawLine(3, 5, 3, 13);
    p.drawLine(4, 5, 5, 5);
    p.drawLine(4, 13, 5, 13);
    p.setPen(kRangeGreen);
    // Column 9 is the last of the ten and was left free by the clip, so the line touches the
    // marker's edge over its full height.
    p.drawLine(9, 0, 9, 18);
    // Painting has to be finished before the image is used as the source of the drawing below.
    p.end();
    // Markers sit on the dark bottom panel; give them an opaque background of its tone.
    QImage opaque = opaqueImage(image.size(), QColor(36, 37, 42));
    QPainter q(&opaque);
    q.drawImage(0, 0, image);
    return opaque;
}

QImage scaledTo(const QImage& image, QSize size) {
    // At the design size the pixels are passed on untouched. Any other size is smoothed and
    // stretched to fit exactly, without keeping the proportions.
    if (image.size() == size) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage strip(const QString& controlName, QSize buttonSize) {
    const auto& table = buttonTable();
    const auto found = table.constFind(controlName);
    // An unknown name is no error: it gets the neutral button. The iterator is compared with the
    // end before it is read.
    const ButtonDraw draw = found != table.constEnd() ? *found : ButtonDraw(drawNeutralButton);
    return buildStrip(buttonSize, draw);
}

QImage effectStrip(const QImage& sample, const QString& name, QSize buttonSize) {
    // The captures are references to this function's arguments, which is sound because buildStrip
    // returns the finished picture and so draws before they go away.
    return buildStrip(buttonSize, [&](QPainter& p, const QRectF& r, State s) {
        QColor top(54, 56, 63);
        QColor bottom(41, 43, 49);
        QColor border(24, 25, 29);
        QColor ink(232, 234, 239);
        if (s == State::Hover) {
            top = QColor(56, 72, 112);
            bottom = QColor(43, 56, 92);
            border = QColor(80, 134, 255);
            ink = QColor(255, 255, 255);
        } else if (s == State::Pressed) {
            top = QColor(32, 38, 56);
            bottom = QColor(28, 33, 48);
            border = QColor(46, 88, 200);
            ink = QColor(190, 198, 220);
        } else if (s == State::Disabled) {
            top = bottom = QColor(70, 70, 73);
            border = QColor(52, 52, 55);
            ink = QColor(140, 140, 143);
        }
        // The colours were already chosen for the state, so the face is painted as Normal to avoid
        // a second shading.
        paintFace(p, r, Face{top, bottom, border, 6, 28}, State::Normal);

        const QPointF offset = pressOffset(s);
        const double margin = 4;
        const double thumbHeight = r.height() - 2 * margin;
        // The 3:2 shape stands in when there is no sample, and is also the shape of effectSample.
        double thumbWidth = thumbHeight * 1.5;
        if (!sample.isNull() && sample.height() > 0) {
            // The product is formed first and in floating point, so no fraction is lost: a height
            // of 32 with a 48 x 32 sample gives 48. The cap at half the button leaves room for the
            // name; the height test above prevents a division by zero.
            thumbWidth = thumbHeight * sample.width() / sample.height();
            thumbWidth = std::min(thumbWidth, r.width() / 2);
        }
        const QRectF thumb =
            QRectF(r.left() + margin + 1, r.top() + margin, thumbWidth, thumbHeight)
                .translated(offset);
        if (!sample.isNull()) {
            QImage shown = sample.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (s == State::Disabled) {
                // Going through greyscale removes the colour, and converting back gives the format
                // drawn in the other states. The veil below then brings the picture closer to the
                // disabled face.
                shown = shown.convertToFormat(QImage::Format_Grayscale8)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
            QPainterPath clip;
            clip.addRoundedRect(thumb, 3, 3);
            p.save();
            // Intersecting keeps a clip that is already set instead of replacing it, and the
            // restore below lifts the rounded one before the frame and name are drawn.
            p.setClipPath(clip, Qt::IntersectClip);
            p.drawImage(thumb, shown);
            if (s == State::Disabled) p.fillRect(thumb, QColor(70, 70, 73, 110));
            p.restore();
        }
        p.setPen(QPen(QColor(0, 0, 0, 120), 1));
        // Without this, a brush left over from earlier painting would fill the frame and cover the
        // sample.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(thumb.adjusted(-0.5, -0.5, 0.5, 0.5), 3, 3);

        // The 14 is the gap of 10 before the text plus 4 kept free at the right edge.
        const QRectF textBox(thumb.right() + 10, r.top(), r.right() - thumb.right() - 14,
                             r.height());
        p.setFont(uiFont(14));
        p.setPen(ink);
        // The box was measured from the thumbnail, which has already moved with the press, so only
        // the vertical part is still to be added; the full offset would shift the name sideways
        // twice.
        p.drawText(textBox.translated(QPointF(0, offset.y())), Qt::AlignLeft | Qt::AlignVCenter,
                   name);
    });
}

QImage picture(const QString& name, QSize size) {
    // An empty size gives a null image, so the routines below can count on at least one pixel each
    // way.
    if (size.width() <= 0 || size.height() <= 0) return QImage();
    if (name == QLatin1String("Image7")) return topBar(size);
    if (name == QLatin1String("Image8")) return bottomPanel(size);
    if (name == QLatin1String("Image1") || name == QLatin1String("Image11"))
        return opaqueImage(size, kFieldColor);
    if (name == QLatin1String("Image10") || name == QLatin1String("Image12")) return fieldCap(size);
    if (name == QLatin1String("Image9")) return opaqueImage(size, kBarColor);
    if (name == QLatin1String("Image_pro")) return progressStrip(size);
    if (name == QLatin1String("work_image")) return opaqueImage(size, kRangeGreen);
    if (name == QLatin1String("Image3")) return scaledTo(startMarker(), size);
    // Mirroring left to right puts the green line on the left edge, so the two markers face each
    // other across the range.
    if (name == QLatin1String("Image4")) return scaledTo(startMarker().mirrored(true, false), size);
    return opaqueImage(size, QColor(40, 41, 46));
}

QImage placeholder() {
    // The positions below are absolute and built around x = 450, the middle of this width; a new
    // size means moving them all.
    const QSize size(900, 385);
    // The new image's pixels are undefined until the background fill below, which covers the whole
    // picture.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    setHints(p);

    // Background: a soft light in the middle falling off to near black.
    QRadialGradient glow(QPointF(450, 170), 520);
    glow.setColorAt(0, QColor(40, 43, 52));
    glow.setColorAt(0.55, QColor(25, 27, 32));
    glow.setColorAt(1, QColor(14, 15, 18));
    p.fillRect(image.rect(), glow);

    // A film strip's perforations along the top and bottom edges.
    p.setPen(Qt::NoPen);
    // Holes 14 wide and 14 apart: the last starts at 882 and ends at 896. The lower row starts 19
    // above the bottom and is 9 high, so both rows keep 10 px from their edge.
    for (int x = 14; x < size.width(); x += 28) {
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(QRectF(x, 10, 14, 9), 2, 2);
        p.drawRoundedRect(QRectF(x, size.height() - 19, 14, 9), 2, 2);
    }

    // The drop area.
    const QRectF drop(250, 48, 400, 289);
    QPen dash(QColor(92, 98, 112), 1.5, Qt::DashLine, Qt::RoundCap);
    // Dash lengths count in pen widths: at 1.5 px, 5 and 4 mean 7.5 px of dash and 6 px of gap,
    // before the round caps lengthen each dash.
    dash.setDashPattern({5, 4});
    p.setPen(dash);
    p.setBrush(QColor(255, 255, 255, 6));
    p.drawRoundedRect(drop, 16, 16);

    // The badge: a blue disc with a play symbol.
    const QPointF badge(450, 128);
    QRadialGradient halo(badge, 74);
    halo.setColorAt(0, withAlpha(kAccentBlue, 70));
    // The halo fades to full transparency at the radius of the ellipse drawn with it, so no rim
    // shows.
    halo.setColorAt(1, withAlpha(kAccentBlue, 0));
    p.setBrush(halo);
    p.setPen(Qt::NoPen);
    p.drawEllipse(badge, 74, 74);
    QLinearGradient disc(badge - QPointF(0, 38), badge + QPointF(0, 38));
    disc.setColorAt(0, QColor(96, 146, 255));
    disc.setColorAt(1, QColor(38, 84, 228));
    p.setBrush(disc);
    p.setPen(QPen(QColor(140, 178, 255, 160), 1.5));
    p.drawEllipse(badge, 38, 38);
    QPainterPath play;
    // The triangle reaches 11 px left but 19 px right of the centre. Its corners average to 1 px
    // left of the centre, so it looks centred in the disc though its box is not.
    play.moveTo(badge + QPointF(-11, -17));
    play.lineTo(badge + QPointF(19, 0));
    play.lineTo(badge + QPointF(-11, 17));
    play.closeSubpath();
    // The white outline with round joins softens the triangle's corners and makes it 1.5 px larger
    // all round.
    p.setPen(QPen(QColor(255, 255, 255), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(play);

    // The product name and the hint.
    QFont title = uiFont(38);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(title);
    p.setPen(QColor(236, 238, 243));
    // The three texts share the drop area's left and right edges, and their boxes follow each
    // other with 4 px between them: 182 to 232, 236 to 260, 264 to 284.
    p.drawText(QRectF(250, 182, 400, 50), Qt::AlignCenter, QStringLiteral("Kestrova"));

    p.setFont(uiFont(16, QFont::Normal));
    p.setPen(QColor(160, 166, 178));
    p.drawText(QRectF(250, 236, 400, 24), Qt::AlignCenter,
               QStringLiteral("Click \u201CLoad\u201D or drop a video here"));
    p.setFont(uiFont(13, QFont::Normal));
    p.setPen(QColor(108, 114, 126));
    p.drawText(QRectF(250, 264, 400, 20), Qt::AlignCenter,
               QStringLiteral("Turn any clip into a series of still pictures"));

    // A thin accent rule under the name.
    QLinearGradient rule(390, 0, 510, 0);
    rule.setColorAt(0, withAlpha(kAccentBlue, 0));
    rule.setColorAt(0.5, withAlpha(kAccentBlue, 220));
    rule.setColorAt(1, withAlpha(kAccentBlue, 0));
    // The rectangle spans 390 to 510 just like the gradient, so the rule fades out at both ends.
    p.fillRect(QRectF(390, 298, 120, 2), rule);
    p.end();
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage effectSample() {
    // Drawn at four times the size and reduced, so the small picture stays smooth.
    constexpr int kScale = 4;
    QImage big(48 * kScale, 32 * kScale, QImage::Format_RGB32);
    QPainter p(&big);
    setHints(p);
    // From here on coordinates are in the final 48 x 32 units while the canvas is 192 x 128.
    // Shapes are painted from back to front, so their order matters.
    p.scale(kScale, kScale);

    QLinearGradient sky(0, 0, 0, 20);
    sky.setColorAt(0, QColor(52, 118, 222));
    sky.setColorAt(1, QColor(170, 210, 248));
    p.fillRect(QRectF(0, 0, 48, 32), sky);

    p.setPen(Qt::NoPen);
    QRadialGradient sun(QPointF(37, 8), 6);
    sun.setColorAt(0, QColor(255, 236, 140));
    sun.setColorAt(0.6, QColor(255, 200, 70));
    // The last stop is the same yellow with no alpha; the sun melts into the sky without a change
    // of hue at its rim.
    sun.setColorAt(1, QColor(255, 200, 70, 0));
    p.setBrush(sun);
    p.drawEllipse(QPointF(37, 8), 6, 6);

    QPainterPath far;
    far.moveTo(0, 20);
    far.lineTo(9, 10);
    far.lineTo(15, 15);
    far.lineTo(23, 7);
    far.lineTo(33, 17);
    far.lineTo(40, 13);
    far.lineTo(48, 19);
    far.lineTo(48, 32);
    far.lineTo(0, 32);
    far.closeSubpath();
    p.setBrush(QColor(88, 104, 146));
    p.drawPath(far);
    QPainterPath snow;
    // The cap shares the ridge's peak at (23, 7), and its outer points (26.5, 10.5) and (20.2,
    // 9.8) lie on the two slopes. Moving the peak means moving these with it.
    snow.moveTo(23, 7);
    snow.lineTo(26.5, 10.5);
    snow.lineTo(24, 10);
    snow.lineTo(21.5, 11.5);
    snow.lineTo(20.2, 9.8);
    snow.closeSubpath();
    p.setBrush(QColor(245, 248, 255));
    p.drawPath(snow);

    QLinearGradient meadow(0, 20, 0, 32);
    meadow.setColorAt(0, QColor(98, 178, 72));
    meadow.setColorAt(1, QColor(34, 110, 44));
    QPainterPath hill;
    hill.moveTo(0, 23);
    hill.cubicTo(12, 18, 26, 19, 48, 22);
    hill.lineTo(48, 32);
    hill.lineTo(0, 32);
    hill.closeSubpath();
    p.setBrush(meadow);
    p.drawPath(hill);

    // A red cabin, so the colour effects have something to act on.
    p.setBrush(QColor(200, 44, 40));
    p.drawRect(QRectF(8, 21, 8, 5));
    QPainterPath roof;
    // The eaves are at 21.2, a little below the top of the wall at 21, so no gap opens between
    // them; the roof also stands out 1 unit on each side.
    roof.moveTo(7, 21.2);
    roof.lineTo(12, 17.5);
    roof.lineTo(17, 21.2);
    roof.closeSubpath();
    p.setBrush(QColor(90, 40, 36));
    p.drawPath(roof);
    p.setBrush(QColor(255, 220, 120));
    p.drawRect(QRectF(10, 22.5, 1.6, 1.6));

    // A small lake in front.
    p.setBrush(QColor(70, 140, 210));
    p.drawEllipse(QRectF(26, 26, 18, 4));
    p.end();
    // Each final pixel is smoothed from a block of 4 x 4, which is where the soft edges come from.
    return big.scaled(48, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace kv::artwork
