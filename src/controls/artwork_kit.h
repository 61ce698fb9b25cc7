// The drawing kit the artwork painter builds its buttons from: the four button states and
// how a colour looks in each, rounded faces, the strip builder, fonts, and the small
// symbols (gear, speech bubble, list, transport symbols ...) that several buttons share.
// Internal to the painter; the rest of the program uses artwork.h.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

namespace kv::artwork::kit {

// The four frames of a button strip, in strip order.
enum class State { Normal, Hover, Pressed, Disabled };
constexpr State kStates[4] = {State::Normal, State::Hover, State::Pressed, State::Disabled};

// c with its alpha replaced.
QColor withAlpha(QColor c, int alpha);
// The colour t of the way from a to b (t in 0..1), alpha included.
QColor mix(const QColor& a, const QColor& b, double t);
// The colour c as it looks in a state: hover lighter and bluer (warm colours only
// lighter), pressed darker, disabled a grey of lower contrast. Alpha is kept.
QColor shade(const QColor& c, State s);
// Symbols and words move down one pixel while the button is held.
QPointF pressOffset(State s);

// "Arial" (or its metric twin "Liberation Sans") at a pixel size, antialiased.
QFont uiFont(double pixelSize, QFont::Weight weight = QFont::Bold);
// Antialiased shapes, text and picture scaling.
void setHints(QPainter& p);

// Draws one frame of a button of the given rectangle (origin at 0, 0) in a state.
using FrameDraw = std::function<void(QPainter&, const QRectF&, State)>;
// Runs `draw` once per state into the four frames of a 4 * width x height strip with a
// transparent background. An empty size gives a null image.
QImage buildStrip(QSize size, const FrameDraw& draw);

// A rounded face with a vertical gradient, a hairline border and a soft highlight along
// its top edge. Colours are those of the normal state.
struct Face {
    QColor top;
    QColor bottom;
    QColor border;
    double radius = 4;
    int highlightAlpha = 50;
};
// Paints the face into r, shaded for the state (no highlight while pressed).
void paintFace(QPainter& p, const QRectF& r, const Face& face, State s);
// Centred words in r; `shadow` adds a faint dark copy one pixel lower.
void drawWords(QPainter& p, const QRectF& r, const QString& text, const QFont& font,
               const QColor& color, bool shadow);

// Symbols in a solid colour. Each fills the rectangle (or circle) it is given.
void drawGear(QPainter& p, const QPointF& centre, double radius, const QColor& color);
void drawSpeechBubble(QPainter& p, const QRectF& r, const QColor& color);
void drawListSymbol(QPainter& p, const QRectF& r, const QColor& color);
void drawDots(QPainter& p, const QRectF& r, const QColor& color);
void drawFolder(QPainter& p, const QRectF& r, const QColor& color);
// Two overlapping photographs; `face` fills the front one so the back one is hidden.
void drawPicturesSymbol(QPainter& p, const QRectF& r, const QColor& color, const QColor& face);
void drawCrossCircle(QPainter& p, const QRectF& r, const QColor& color);

// The playback row's symbols.
enum class Transport { Play, Pause, Stop, Previous, Next, Camera };
// One transport symbol about `size` pixels high centred on c; `disc` is the colour behind
// it (the camera's lens is cut out in it).
void drawTransportSymbol(QPainter& p, Transport kind, const QPointF& c, double size,
                         const QColor& color, const QColor& disc);

} // namespace kv::artwork::kit
