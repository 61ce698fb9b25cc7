// Capture: saves the picture the preview shows as one file, at the output size and with
// the current effect, under a name and type the user picks.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "app/main_window.h"
#include "controls/dax_button.h"
#include "imaging/effects.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "media/ff_decoder.h"
#include "media/log.h"
#include "output/format_dialog.h"
#include "output/formats/picture_writer.h"
#include "output/formats/safe_file.h"

namespace kv {
namespace {

struct CaptureType {
    const char* item;
    const char* pattern;
    PictureFileType type;
};

constexpr CaptureType kCaptureTypes[] = {
    {"JPEG Bitmap (JPG)", "*.jpg", PictureFileType::Jpeg},
    {"CompuServe Bitmap (GIF)", "*.gif", PictureFileType::Gif},
    {"TIFF Bitmap (TIF)", "*.tif", PictureFileType::Tiff},
    {"PaintBrush (PCX)", "*.pcx", PictureFileType::Pcx},
    {"Portable Network Graphics (PNG)", "*.png", PictureFileType::Png},
    {"Windows Bitmap (BMP)", "*.bmp", PictureFileType::Bmp},
    {"OS/2 Bitmap (BMP)", "*.bmp", PictureFileType::Os2Bmp},
    {"Targa Bitmap (TGA)", "*.tga", PictureFileType::Targa},
    {"Portable PixMap (PXM)", "*.pxm", PictureFileType::Pxm},
    {"Portable PixMap (PPM)", "*.ppm", PictureFileType::Ppm},
    {"Portable GreyMap (PGM)", "*.pgm", PictureFileType::Pgm},
    {"Portable Bitmap (PBM)", "*.pbm", PictureFileType::Pbm},
    {"JPEG2000 (JP2)", "*.jp2", PictureFileType::Jp2},
    {"JPEG2000 Code Stream (J2K)", "*.j2k", PictureFileType::J2k},
    {"Multipage PCX (DCX)", "*.dcx", PictureFileType::Dcx},
    {"WebP (WEBP)", "*.webp", PictureFileType::WebP},
    {"AVIF (AVIF)", "*.avif", PictureFileType::Avif},
};

} // namespace

const QStringList& TForm1::CaptureFilters() {
    static const QStringList filters = [] {
        QStringList list;
        for (const CaptureType& t : kCaptureTypes)
            list << QString("%1 (%2)").arg(t.item, t.pattern);
        return list;
    }();
    return filters;
}

void TForm1::CAP_BUTTONClick() {
    if (m_released || m_capturing || JobRunning) return;
    // 1. The decoder's current picture.
    if (!m_decoder->FPicture.Ready) {
        MessageBox::information(this, "***ReadFrame failed: " +
                                          QString::fromStdString(m_decoder->LastErrMsg()));
        return;
    }
    m_capturing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_capturing};

    // 2-5. Take it at 24 bits, bring it to the output size, apply the effect.
    Picture picture;
    m_decoder->setBitmapBitsPixel(24);
    const bool taken = m_decoder->CopyToBitmap(picture);
    m_decoder->setBitmapBitsPixel(32);
    if (!taken) {
        MessageBox::information(this, "***ReadFrame failed: " +
                                          QString::fromStdString(m_decoder->LastErrMsg()));
        return;
    }
    if (!ResampleToOutput(picture, sizeChoice(), {m_clip.VideoWidth, m_clip.VideoHeight})) {
        // Writing the picture at the video's size instead would hide the fault.
        const PictureSize size = Form_size->outputSize();
        MessageBox::information(
            this, TForm_size::kSizeErrorText + '\r' +
                      QStringLiteral("%1 x %2 is too large: at most %3 pixels a side and %4 "
                                     "pixels in all.")
                          .arg(size.width)
                          .arg(size.height)
                          .arg(kMaxResampleSide)
                          .arg(kMaxResamplePixels));
        return;
    }
    QApplication::processEvents();
    if (m_released) return;
    ApplyEffect(picture, chosenEffect(), EffectVariant::Picture);

    // 6-7. The name: the video's file name with its extension, then "_", in the output
    // folder, where the job's pictures go too.
    const QString proposal =
        QDir(existingFolder(Edit1->text())).filePath(QFileInfo(path->text()).fileName() + "_");
    QString name =
        FileDialogs::getSaveFileName(this, QString(), CaptureFilters(), &m_captureFilter, proposal);
    QApplication::processEvents();
    if (name.isEmpty() || m_released) return;
    const CaptureType& chosen = kCaptureTypes[std::clamp(
        m_captureFilter, 0, static_cast<int>(std::size(kCaptureTypes)) - 1)];
    // A name typed without an extension gets the chosen type's, as save dialogs do, so the
    // file says what it holds (and the question below is about that file).
    if (QFileInfo(name).suffix().isEmpty()) {
        if (name.endsWith(u'.')) name.chop(1);
        name += QString::fromLatin1(chosen.pattern).mid(1);
    }

    // 8. An existing file is replaced only after OK.
    if (QFileInfo::exists(name)) {
        const OverwriteAnswer a = Form_sure->AskOverwrite(this, name, Tsure_Form::kTwoButtons);
        if (!a.Yes) return;
    }

    // 9. The type follows the extension; without a known one, the type chosen in the list.
    std::optional<PictureFileType> type = pictureFileTypeForPath(name.toStdString());
    if (!type || (*type == PictureFileType::Bmp && chosen.type == PictureFileType::Os2Bmp))
        type = chosen.type;
    const FormatOptions options = Form_Format->currentOptions();
    try {
        writePictureFile(picture, name.toStdString(), *type, options);
    } catch (const std::exception& e) {
        log::warning(std::string("capture: ") + e.what());
        MessageBox::information(this, QString::fromStdString(e.what()));
    }
    QApplication::processEvents();
}

} // namespace kv
