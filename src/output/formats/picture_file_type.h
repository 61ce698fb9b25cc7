// The kinds of file the picture writers write, as a plain value: the format table
// (format_options.h) names the writer of each format with it without pulling in any
// picture library.
#pragma once

namespace kv {

// Every kind of file the program can write.
enum class PictureFileType {
    Jpeg,
    Bmp,    // Windows bitmap, depth from FormatOptions::bmpDepth
    Os2Bmp, // OS/2 1.x bitmap, 24 bits
    Gif,    // still GIF
    Targa,
    Tiff,
    Pcx,
    Png,
    Icon,
    Pxm, // portable pixmap under the .pxm name: written as P6
    Ppm,
    Pgm,
    Pbm,
    Jp2,  // JPEG 2000 file
    J2k,  // JPEG 2000 code stream
    Dcx,  // multipage PCX with one page
    WebP, // lossy or lossless by FormatOptions::webpLossless
    Avif, // AV1 still picture, 4:2:0
};

} // namespace kv
