#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

#include "media/ff_loader.h"

namespace kv::test {

std::filesystem::path fixtureDir() {
    if (const char* env = std::getenv("KESTROVA_FIXTURES")) return env;
    return KESTROVA_FIXTURE_DIR;
}

std::string fixture(const std::string& name) {
    auto p = fixtureDir() / name;
    EXPECT_TRUE(std::filesystem::exists(p)) << "missing fixture " << p;
    return p.string();
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("kestrova-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(m_path)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

int frameIndexOf(const Picture& pic) {
    if (pic.isNull() || pic.bytesPerPixel() < 3) return -1;
    int index = 0;
    const int y = pic.height() / 2;
    for (int bit = 0; bit < kFrameIndexBands; ++bit) {
        const int x = (2 * bit + 1) * pic.width() / (2 * kFrameIndexBands);
        const uint8_t* p = pic.pixel(x, y);
        const int lum = (p[0] + p[1] + p[2]) / 3;
        if (lum > 96 && lum < 160) return -1; // neither dark nor bright
        if (lum >= 160) index |= 1 << bit;
    }
    return index;
}

bool loadLibraries() {
    return TFFLoader::instance().LoadAVLib("/nonexistent-LibAV", EncoderLibraries);
}

} // namespace kv::test
