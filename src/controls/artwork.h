// Every picture the program shows for its own chrome (button strips, panel backgrounds, the
// position bar's parts, the preview placeholder) is drawn here with QPainter at run time,
// so the program ships no binary artwork and every size stays exact.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace kv::artwork {

// The four-state strip (4 * width x height: normal, hover, pressed, disabled side by side)
// for the picture button with this control name, e.g. "OPEN_BUTTON", "RUN_BUTTON",
// "DaxButton5", "PLAY_BUTTON", "ok_button". Unknown names get a plain neutral strip.
// Premultiplied ARGB; areas outside the button's face are transparent. An empty size gives
// a null image.
QImage strip(const QString& controlName, QSize buttonSize);

// The strip of one effect button: `sample` (a small picture with the effect already
// applied) at the left and the effect's `name` beside it, in the four states.
QImage effectStrip(const QImage& sample, const QString& name, QSize buttonSize);

// A named background or bar picture at the given size: "Image7" top bar, "Image8" bottom
// panel, "Image1"/"Image11" field, "Image10"/"Image12" field left cap, "Image9" position
// bar, "Image_pro" progress strip, "work_image" range highlight, "Image3" start marker,
// "Image4" end marker. Unknown names give a neutral dark fill. Opaque.
QImage picture(const QString& name, QSize size);

// The 900 x 385 opaque 24-bit picture the preview shows before a video is loaded.
QImage placeholder();

// A small landscape photograph (48 x 32) that effect buttons show with their effect
// applied.
QImage effectSample();

} // namespace kv::artwork
