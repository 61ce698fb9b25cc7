// The contact sheet's text, drawn with Qt's font engine straight into the sheet's pixels.
// Only the headless extractor uses it; it needs a QGuiApplication (the offscreen platform
// serves) to exist while it draws.
#pragma once

#include "output/contact_sheet.h"

namespace kv {

class QtSheetTextPainter : public SheetTextPainter {
public:
    // Draws in "DejaVu Sans" (fontconfig substitutes a sans-serif face when it is missing).
    // Thread-safe: each call paints with its own QPainter on its own QImage.
    void drawText(Picture& sheet, const IntRect& box, const std::string& text, int pixelHeight,
                  SheetTextAlign align, PaletteEntry colour) override;
};

} // namespace kv
