// Leaving out pictures that repeat the last one kept: a slide shown for a minute gives one
// picture, not one per wanted time. Each picture is reduced to a grid of small cells of
// mean luma and chroma, so grain and compression noise average out, and a picture counts
// as new when enough of its cells changed clearly; a new line of text on a slide is such a
// change, a moving mouse pointer is not.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/picture.h"

namespace kv {

// The default of RepeatFilter's threshold.
inline constexpr double kDefaultRepeatThreshold = 0.003;

class RepeatFilter {
public:
    // threshold: the share of the picture (0..1) that must change for a picture to count
    // as new; kDefaultRepeatThreshold is about four cells of the grid.
    explicit RepeatFilter(double threshold = kDefaultRepeatThreshold);

    // The share of the grid's cells in which `bgr` (3 or 4 bytes per pixel, BGR) differs
    // clearly from the last picture kept (1 when none was kept yet).
    double changeFromLastKept(const Picture& bgr) const;

    // Whether to keep `bgr`: the first picture always, then each one whose change from the
    // last kept exceeds the threshold. A kept picture becomes the one to compare with.
    bool operator()(const Picture& bgr, int64_t timeUs = 0);

    static constexpr int kColumns = 48, kRows = 27;

private:
    using Cells = std::vector<float>; // Y, then Cb, then Cr of each cell
    static Cells cellsOf(const Picture& bgr);
    double changed(const Cells& cells) const;

    double m_threshold;
    Cells m_last;
};

} // namespace kv
