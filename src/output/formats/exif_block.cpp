// Builds the EXIF block with libexif: IFD0 with Make, Model and Software, Intel order; the
// Exif IFD with DateTimeOriginal, SubSecTimeOriginal and OffsetTimeOriginal when a picture
// has a known time.
#include "output/formats/exif_block.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <libexif/exif-data.h>

#include "output/formats/encode_support.h"

namespace kv::detail {
namespace {

// The header libexif puts in front of the TIFF structure.
constexpr size_t kExifHeaderSize = 6;

struct ExifDataDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Adds one ASCII tag (with its terminating zero) to an IFD.
bool addAsciiTag(ExifData* exif, ExifTag tag, const char* text, ExifIfd ifd = EXIF_IFD_0) {
    ExifEntry* entry = exif_entry_new();
    if (!entry) return false;
    const size_t length = std::strlen(text) + 1;
    entry->data = static_cast<unsigned char*>(std::malloc(length));
    if (!entry->data) {
        exif_entry_unref(entry);
        return false;
    }
    std::memcpy(entry->data, text, length);
    entry->size = static_cast<unsigned int>(length);
    entry->tag = tag;
    entry->format = EXIF_FORMAT_ASCII;
    entry->components = length;
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_unref(entry);
    return true;
}

std::vector<uint8_t> buildExifBlock(const std::string& dateTimeOriginal) {
    std::unique_ptr<ExifData, ExifDataDeleter> exif(exif_data_new());
    if (!exif) throw EncodeError("cannot build the EXIF block");
    exif_data_set_byte_order(exif.get(), EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(exif.get(), EXIF_DATA_TYPE_COMPRESSED);
    if (!addAsciiTag(exif.get(), EXIF_TAG_MAKE, "Dax") ||
        !addAsciiTag(exif.get(), EXIF_TAG_MODEL, "Orvalle Digital Studio") ||
        !addAsciiTag(exif.get(), EXIF_TAG_SOFTWARE, "Kestrova"))
        throw EncodeError("cannot build the EXIF block");
    if (!dateTimeOriginal.empty()) {
        // "YYYY:MM:DD HH:MM:SS[.fraction]": whole seconds, then the fraction's digits. The
        // times are UTC, which OffsetTimeOriginal says.
        const size_t dot = dateTimeOriginal.find('.');
        const std::string seconds = dateTimeOriginal.substr(0, dot);
        const std::string fraction =
            dot == std::string::npos ? std::string() : dateTimeOriginal.substr(dot + 1);
        if (!addAsciiTag(exif.get(), EXIF_TAG_DATE_TIME_ORIGINAL, seconds.c_str(), EXIF_IFD_EXIF) ||
            (!fraction.empty() && !addAsciiTag(exif.get(), EXIF_TAG_SUB_SEC_TIME_ORIGINAL,
                                               fraction.c_str(), EXIF_IFD_EXIF)) ||
            !addAsciiTag(exif.get(), EXIF_TAG_OFFSET_TIME_ORIGINAL, "+00:00", EXIF_IFD_EXIF))
            throw EncodeError("cannot build the EXIF block");
    }
    unsigned char* data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif.get(), &data, &size);
    if (!data || size <= kExifHeaderSize || std::memcmp(data, "Exif\0\0", kExifHeaderSize) != 0) {
        std::free(data);
        throw EncodeError("cannot build the EXIF block");
    }
    std::vector<uint8_t> block(data, data + size);
    std::free(data);
    return block;
}

} // namespace

const std::vector<uint8_t>& exifBlock() {
    // The block never changes, so it is built once per process.
    static const std::vector<uint8_t> block = buildExifBlock({});
    return block;
}

std::span<const uint8_t> exifTiffData() {
    return exifTiffPart(exifBlock());
}

std::vector<uint8_t> exifBlockWithDate(const std::string& dateTimeOriginal) {
    if (dateTimeOriginal.empty()) return exifBlock();
    return buildExifBlock(dateTimeOriginal);
}

std::span<const uint8_t> exifTiffPart(std::span<const uint8_t> block) {
    return block.subspan(kExifHeaderSize);
}

} // namespace kv::detail
