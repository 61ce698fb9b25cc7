// Finding where the scenes of a video change. Every frame is reduced to a small signature
// (the mean luma and chroma of a coarse grid of cells, so grain and compression noise
// average out), and the run of signatures is read as a whole:
//   - a hard cut is a frame that differs from the one before it far more than the frames
//     around it differ from theirs, so steady camera motion, pans and zooms do not count;
//   - a flash (a change that comes back within a few frames) is no cut;
//   - a fade through black or white (the picture goes blank and comes back) is one change,
//     and its picture is the first whole one after the fade;
//   - a dissolve (each frame a blend of the scene before and the one after) is one change,
//     taken where the blend ends;
//   - no two changes lie closer than a minimum scene length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/picture.h"

namespace kv {

inline constexpr int kSignatureColumns = 16;
inline constexpr int kSignatureRows = 9;
inline constexpr int kSignatureCells = kSignatureColumns * kSignatureRows;

// One frame, reduced.
struct FrameSignature {
    int64_t timeUs = 0;
    // The mean Y, Cb and Cr (full-range BT.601, 0..255, chroma centred on 128) of each cell
    // of a kSignatureColumns x kSignatureRows grid laid over the picture, row by row.
    std::array<float, kSignatureCells> y{}, cb{}, cr{};
    float meanLuma = 0;   // the mean of y
    float lumaSpread = 0; // the standard deviation of y over the cells
};

// The signature of a picture (3 or 4 bytes per pixel, BGR) shown at timeUs. Cells of a
// picture smaller than the grid share pixels. Throws std::invalid_argument for other
// pictures.
FrameSignature MakeFrameSignature(const Picture& bgr, int64_t timeUs);

// How different two frames look: the mean absolute difference of their cells' luma plus
// half that of each chroma, divided by 255. 0 for equal frames, 1 for black against white.
double SignatureDistance(const FrameSignature& a, const FrameSignature& b);

// The default of SceneOptions::threshold, chosen by bench/scene_bench.sh.
inline constexpr double kDefaultSceneThreshold = 0.04;

struct SceneOptions {
    // How much more than twice the usual change around it a frame's change must be to be a
    // cut, on SignatureDistance's scale (0..1). Lower finds more cuts, higher fewer. A
    // dissolve must change the picture by twice this over its length.
    double threshold = kDefaultSceneThreshold;
    // No change is taken closer than this to the one before.
    int64_t minSceneUs = 500'000;
};

// Where one scene begins.
struct SceneStart {
    size_t index = 0; // the frame to take, in the signatures given
    enum class Kind { First, Cut, Fade, Dissolve } kind = Kind::First;
    bool operator==(const SceneStart&) const = default;
};

// The scene starts of a run of consecutive frames (in time order). With `first`, the run is
// the range's beginning and its first scene starts at the first whole picture (after a
// lead-in from black or white); otherwise only the changes inside the run are given.
std::vector<SceneStart> FindSceneStarts(const std::vector<FrameSignature>& frames,
                                        const SceneOptions& options, bool first = true);

// FindSceneStarts over a video of any length, frame by frame, keeping only a few seconds
// of signatures at a time: add() every frame in order, then finish(). The times of the
// frames to take, in order, come out of take().
class SceneScanner {
public:
    // frameRate: the video's frames per second (how many frames the look around spans).
    SceneScanner(const SceneOptions& options, double frameRate);
    void add(FrameSignature frame);
    void finish();
    // The times found so far, oldest first; they are handed out once.
    std::vector<int64_t> take();

private:
    void scan(bool last);

    SceneOptions m_options;
    size_t m_context; // frames kept before and after the part that is decided
    size_t m_chunk;   // frames decided at a time
    std::vector<FrameSignature> m_frames;
    size_t m_decidedFrom = 0; // frames before this index are only context
    bool m_first = true;
    int64_t m_lastTakenUs = 0;
    bool m_anyTaken = false;
    std::vector<int64_t> m_found;
};

} // namespace kv
