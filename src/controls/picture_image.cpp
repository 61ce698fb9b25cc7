/*
 * Converts between Picture and QImage: imageView() wraps the existing pixels, while pictureOf()
 * builds a new Picture with its own copy.
 */
#include "controls/picture_image.h"

#include <cstring>

namespace kv {

QImage imageView(const Picture& picture) {
    const int bpp = picture.bytesPerPixel();
    if (bpp != 3 && bpp != 4) return QImage();
    return QImage(picture.data(), picture.width(), picture.height(),
                  static_cast<qsizetype>(picture.stride()),
                  bpp == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888);
}

Picture pictureOf(const QImage& image, int bytesPerPixel) {
    if (bytesPerPixel == 3) {
        const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
        Picture picture(bgr.width(), bgr.height(), 3);
        // Copied row by row because the strides may differ: QImage pads lines to 4 bytes, so 5
        // pixels take 15 bytes in a 16-byte line.
        for (int y = 0; y < bgr.height(); ++y)
            std::memcpy(picture.row(y), bgr.constScanLine(y), picture.rowBytes());
        return picture;
    }
    // Any value other than 3 ends up here and gives 4 bytes per pixel.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Picture picture(rgb.width(), rgb.height(), 4);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* out = picture.row(y);
        for (int x = 0; x < rgb.width(); ++x) {
            out[4 * x + 0] = static_cast<uint8_t>(qBlue(line[x]));
            out[4 * x + 1] = static_cast<uint8_t>(qGreen(line[x]));
            out[4 * x + 2] = static_cast<uint8_t>(qRed(line[x]));
            out[4 * x + 3] = 0;
        }
    }
    return picture;
}

} // namespace kv
