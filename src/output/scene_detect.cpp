#include "output/scene_detect.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kv {
namespace {

// A frame counts as blank (the dark or bright middle of a fade, a flash of white) when its
// mean level is near an end of the scale and its cells hardly differ.
constexpr float kBlankDark = 18, kBlankBright = 238, kBlankSpread = 5;
// The mean level counts as moving (a fade going on) at this many levels a frame and more.
constexpr float kLevelMoving = 0.8f;
// A change that comes back within this long is a flash.
constexpr double kFlashSeconds = 0.2;
// The usual change around a frame is read over this long on each side.
constexpr double kAroundSeconds = 0.5;
// A fade's dark or bright part is looked for at most this long before and after it.
constexpr double kFadeSeconds = 2.0;
// Half the windows a dissolve is looked for over.
constexpr double kDissolveHalfSeconds[] = {0.16, 0.28, 0.44, 0.64, 0.88, 1.2};

bool isBlank(const FrameSignature& f) {
    return (f.meanLuma < kBlankDark || f.meanLuma > kBlankBright) && f.lumaSpread < kBlankSpread;
}

// The frames a span of seconds covers at the frames' own rate, at least `least`.
struct FrameCounter {
    double fps = 25;
    size_t operator()(double seconds, size_t least = 1) const {
        return std::max(least, static_cast<size_t>(std::lround(seconds * fps)));
    }
};

FrameCounter counterFor(const std::vector<FrameSignature>& frames) {
    FrameCounter c;
    if (frames.size() < 2) return c;
    std::vector<int64_t> steps;
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i].timeUs > frames[i - 1].timeUs)
            steps.push_back(frames[i].timeUs - frames[i - 1].timeUs);
    if (steps.empty()) return c;
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    c.fps = 1e6 / static_cast<double>(steps[steps.size() / 2]);
    return c;
}

// The signature part of a blend (1 - w) a + w b.
FrameSignature blend(const FrameSignature& a, const FrameSignature& b, float w) {
    FrameSignature m;
    for (int i = 0; i < kSignatureCells; ++i) {
        m.y[i] = (1 - w) * a.y[i] + w * b.y[i];
        m.cb[i] = (1 - w) * a.cb[i] + w * b.cb[i];
        m.cr[i] = (1 - w) * a.cr[i] + w * b.cr[i];
    }
    return m;
}

// How far frame m lies on the way from a to b: 0 at a, 1 at b (the projection of m - a
// on b - a, over every cell's luma and chroma).
double blendShare(const FrameSignature& a, const FrameSignature& b, const FrameSignature& m) {
    double dot = 0, length = 0;
    const auto add = [&](const auto& pa, const auto& pb, const auto& pm) {
        for (int i = 0; i < kSignatureCells; ++i) {
            const double ab = pb[i] - pa[i];
            dot += (pm[i] - pa[i]) * ab;
            length += ab * ab;
        }
    };
    add(a.y, b.y, m.y);
    add(a.cb, b.cb, m.cb);
    add(a.cr, b.cr, m.cr);
    return length > 0 ? dot / length : 0;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * values.size()));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

struct Change {
    SceneStart start;
    size_t spanFrom = 0; // the first frame of the transition
};

// From a blank frame, forward (step +1) or back (-1) while the mean level keeps moving:
// the frame where the fade ends (forward) or the first frame of it (back).
size_t fadeEdge(const std::vector<FrameSignature>& f, size_t from, int step, size_t most) {
    float fastest = 0;
    size_t i = from;
    for (size_t n = 0; n < most; ++n) {
        const size_t next = i + step;
        if (step < 0 ? i == 0 : next >= f.size()) break;
        const float moved = std::fabs(f[next].meanLuma - f[i].meanLuma);
        fastest = std::max(fastest, moved);
        // The fade is over when the level moves much slower than it did in the fade.
        if (moved < std::max(kLevelMoving, 0.25f * fastest) && !isBlank(f[next])) break;
        i = next;
    }
    return i;
}

} // namespace

FrameSignature MakeFrameSignature(const Picture& bgr, int64_t timeUs) {
    if (bgr.isNull() || bgr.bytesPerPixel() < 3)
        throw std::invalid_argument("frame signature: a BGR picture is needed");
    FrameSignature s;
    s.timeUs = timeUs;
    const int w = bgr.width(), h = bgr.height(), bpp = bgr.bytesPerPixel();
    // A cell's mean needs no more than about 150 of its pixels.
    const int step = std::max(1, std::min(w / kSignatureColumns, h / kSignatureRows) / 12);
    double sum = 0, sumSquares = 0;
    for (int cy = 0; cy < kSignatureRows; ++cy) {
        const int y0 = cy * h / kSignatureRows;
        const int y1 = std::max(y0 + 1, (cy + 1) * h / kSignatureRows);
        for (int cx = 0; cx < kSignatureColumns; ++cx) {
            const int x0 = cx * w / kSignatureColumns;
            const int x1 = std::max(x0 + 1, (cx + 1) * w / kSignatureColumns);
            uint64_t b = 0, g = 0, r = 0, count = 0;
            for (int y = y0; y < y1; y += step) {
                const uint8_t* p = bgr.pixel(x0, y);
                for (int x = x0; x < x1; x += step, p += step * bpp) {
                    b += p[0];
                    g += p[1];
                    r += p[2];
                    ++count;
                }
            }
            const double n = static_cast<double>(count);
            const double B = b / n, G = g / n, R = r / n;
            const size_t i = static_cast<size_t>(cy * kSignatureColumns + cx);
            s.y[i] = static_cast<float>(0.299 * R + 0.587 * G + 0.114 * B);
            s.cb[i] = static_cast<float>(128 - 0.168736 * R - 0.331264 * G + 0.5 * B);
            s.cr[i] = static_cast<float>(128 + 0.5 * R - 0.418688 * G - 0.081312 * B);
            sum += s.y[i];
            sumSquares += static_cast<double>(s.y[i]) * s.y[i];
        }
    }
    const double mean = sum / kSignatureCells;
    s.meanLuma = static_cast<float>(mean);
    s.lumaSpread =
        static_cast<float>(std::sqrt(std::max(0.0, sumSquares / kSignatureCells - mean * mean)));
    return s;
}

double SignatureDistance(const FrameSignature& a, const FrameSignature& b) {
    double luma = 0, chroma = 0;
    for (int i = 0; i < kSignatureCells; ++i) {
        luma += std::fabs(a.y[i] - b.y[i]);
        chroma += std::fabs(a.cb[i] - b.cb[i]) + std::fabs(a.cr[i] - b.cr[i]);
    }
    return (luma + 0.5 * chroma) / kSignatureCells / 255.0;
}

std::vector<SceneStart> FindSceneStarts(const std::vector<FrameSignature>& f,
                                        const SceneOptions& options, bool first) {
    std::vector<SceneStart> starts;
    const size_t n = f.size();
    if (n == 0) return starts;
    const FrameCounter frames = counterFor(f);
    const double t = options.threshold;

    // d[i]: how much frame i differs from frame i - 1.
    std::vector<double> d(n, 0.0);
    for (size_t i = 1; i < n; ++i)
        d[i] = SignatureDistance(f[i - 1], f[i]);
    const auto dist = [&](size_t a, size_t b) { return SignatureDistance(f[a], f[b]); };

    std::vector<Change> changes;
    // Spans that fades take: no other change is looked for inside them.
    std::vector<std::pair<size_t, size_t>> fadeSpans;
    const size_t fadeMost = frames(kFadeSeconds);
    const size_t flashMost = frames(kFlashSeconds, 3);

    // The first scene: the first frame, or the first whole picture after a lead-in from
    // black or white.
    size_t i = 0;
    if (first) {
        size_t pick = 0;
        if (isBlank(f[0])) {
            while (i + 1 < n && isBlank(f[i + 1]))
                ++i;
            pick = i + 1 < n ? fadeEdge(f, i, +1, fadeMost) : 0;
            fadeSpans.push_back({0, pick});
        }
        starts.push_back({pick, SceneStart::Kind::First});
    }

    // Fades: runs of blank frames with a picture before and after.
    for (size_t p = 0; p < n;) {
        if (!isBlank(f[p])) {
            ++p;
            continue;
        }
        size_t q = p;
        while (q + 1 < n && isBlank(f[q + 1]))
            ++q;
        if (p > 0 && q + 1 < n) {
            const size_t from = fadeEdge(f, p, -1, fadeMost);
            const size_t to = fadeEdge(f, q, +1, fadeMost);
            const size_t before = from > 0 ? from - 1 : from;
            fadeSpans.push_back({from, to});
            // A short dip that comes back to the picture before it is a flash.
            // A dark or bright scene that only dips a little is no fade: the blank part
            // must differ clearly from the pictures on both sides of it.
            const bool clear = dist(before, p) > 2 * t && dist(q, to) > 2 * t;
            const bool flash =
                to - before <= flashMost + 1 && dist(before, to) <= 0.3 * dist(before, p);
            if (clear && !flash && to > before)
                changes.push_back({{to, SceneStart::Kind::Fade}, from});
        }
        p = q + 1;
    }
    const auto inFade = [&](size_t a, size_t b) {
        for (const auto& [from, to] : fadeSpans)
            if (a <= to && b >= from) return true;
        return false;
    };

    // Hard cuts: a frame whose change stands out from the changes around it.
    const size_t around = frames(kAroundSeconds, 3);
    std::vector<double> near;
    for (size_t k = 1; k < n; ++k) {
        if (d[k] <= t) continue;
        if (d[k] < d[k - 1] || (k + 1 < n && d[k] < d[k + 1])) continue;
        if (inFade(k - 1, k)) continue;
        // The usual change on each side; a cut from a fast pan into a calm scene stands out
        // from the calm side, steady motion on both sides raises both.
        near.clear();
        for (size_t j = k > around ? k - around : 1; j < k; ++j)
            near.push_back(d[j]);
        const double before = near.empty() ? 0 : quantile(near, 0.75);
        near.clear();
        for (size_t j = k + 1; j <= std::min(n - 1, k + around); ++j)
            near.push_back(d[j]);
        const double after = near.empty() ? before : quantile(near, 0.75);
        const double calm = std::min(before, after);
        const double usual = std::max(calm, 0.4 * std::max(before, after));
        if (d[k] - 2 * usual <= t) continue;
        // A change that comes back (the frames after it return to the one before it), or
        // that brings back a frame from just before (the end of a flash), is no cut.
        bool flash = false;
        for (size_t j = 1; j <= flashMost && !flash; ++j) {
            // The frames on the calm side move on too while the flash lasts.
            const double allowed =
                std::min(0.6 * d[k], 0.3 * d[k] + static_cast<double>(j + 1) * calm);
            if (k + j < n && dist(k - 1, k + j) <= allowed) flash = true;
            if (k >= j + 1 && dist(k, k - 1 - j) <= allowed) flash = true;
        }
        if (!flash) changes.push_back({{k, SceneStart::Kind::Cut}, k});
    }

    // Dissolves: over a window, the middle frames are blends of its two ends, and the ends
    // differ as a cut's two sides do, without one step that makes the change.
    struct Blend {
        size_t a, c, b;
        double net, residual;
    };
    std::vector<Blend> blends;
    std::vector<size_t> halves;
    for (double s : kDissolveHalfSeconds)
        halves.push_back(frames(s, 2));
    halves.erase(std::unique(halves.begin(), halves.end()), halves.end());
    for (size_t c = 0; c < n; ++c) {
        for (size_t h : halves) {
            if (c < h || c + h >= n) break;
            const size_t a = c - h, b = c + h;
            const double net = dist(a, b);
            if (net <= 2 * t) continue;
            double biggest = 0;
            std::vector<double> steps;
            for (size_t j = a + 1; j <= b; ++j) {
                biggest = std::max(biggest, d[j]);
                steps.push_back(d[j]);
            }
            if (biggest > 0.4 * net) continue;
            // Content that keeps changing (a zoom, drifting colours) changes as much over as
            // long a time before and after: a dissolve joins two calmer stretches. Near the
            // run's ends less than that time is there to look at: the change seen over what
            // is there is taken at its rate over the whole time, and with under half of it
            // nothing shows that the sides are calm, so no dissolve is called.
            const size_t seenBefore = std::min(a, h), seenAfter = std::min(n - 1 - b, h);
            if (2 * seenBefore < h || 2 * seenAfter < h) continue;
            const double pre =
                dist(a - seenBefore, a) * static_cast<double>(h) / static_cast<double>(seenBefore);
            const double post =
                dist(b, b + seenAfter) * static_cast<double>(h) / static_cast<double>(seenAfter);
            if (net - 2 * std::max(pre, post) <= 2 * t) continue;
            const double noise = 0.5 * quantile(steps, 0.5);
            double residual = SignatureDistance(f[c], blend(f[a], f[b], 0.5f));
            if (h >= 4) {
                residual =
                    std::max(residual, SignatureDistance(f[c - h / 2], blend(f[a], f[b], 0.25f)));
                residual =
                    std::max(residual, SignatureDistance(f[c + h / 2], blend(f[a], f[b], 0.75f)));
            }
            if (residual > 0.2 * net + noise) continue;
            if (inFade(a, b)) continue;
            blends.push_back({a, c, b, net, residual});
        }
    }
    std::sort(blends.begin(), blends.end(),
              [](const Blend& x, const Blend& y) { return x.a < y.a; });
    for (size_t k = 0; k < blends.size();) {
        // One dissolve: the windows that overlap each other.
        size_t end = blends[k].b, last = k;
        while (last + 1 < blends.size() && blends[last + 1].a <= end)
            end = std::max(end, blends[++last].b);
        double most = 0;
        for (size_t j = k; j <= last; ++j)
            most = std::max(most, blends[j].net);
        // The window that holds the whole change, as straight a blend as any: its ends show
        // the two scenes. The dissolve ends at the first frame that is nearly all the second.
        const Blend* best = nullptr;
        for (size_t j = k; j <= last; ++j) {
            const Blend& x = blends[j];
            if (x.net < 0.9 * most) continue;
            if (!best || x.residual / x.net < best->residual / best->net) best = &x;
        }
        size_t whole = best->b;
        for (size_t j = best->c; j < best->b; ++j)
            if (blendShare(f[best->a], f[best->b], f[j]) >= 0.95) {
                whole = j;
                break;
            }
        changes.push_back({{whole, SceneStart::Kind::Dissolve}, blends[k].a});
        k = last + 1;
    }

    // In time order; a change inside another's transition or closer than the minimum scene
    // length to the one before is not taken.
    std::sort(changes.begin(), changes.end(),
              [](const Change& x, const Change& y) { return x.start.index < y.start.index; });
    bool any = !starts.empty();
    size_t lastIndex = any ? starts.back().index : 0;
    for (const Change& c : changes) {
        if (any && (c.spanFrom <= lastIndex ||
                    f[c.start.index].timeUs - f[lastIndex].timeUs < options.minSceneUs))
            continue;
        if (c.start.kind == SceneStart::Kind::Cut && inFade(c.start.index, c.start.index)) continue;
        starts.push_back(c.start);
        lastIndex = c.start.index;
        any = true;
    }
    return starts;
}

SceneScanner::SceneScanner(const SceneOptions& options, double frameRate) : m_options(options) {
    const double fps = frameRate > 0 && std::isfinite(frameRate) ? frameRate : 25;
    m_context = static_cast<size_t>(std::ceil(fps * 5)) + 8;
    m_chunk = static_cast<size_t>(std::ceil(fps * 60)) + 8;
}

void SceneScanner::add(FrameSignature frame) {
    m_frames.push_back(std::move(frame));
    if (m_frames.size() >= m_decidedFrom + m_chunk + m_context) scan(false);
}

void SceneScanner::finish() {
    scan(true);
}

void SceneScanner::scan(bool last) {
    if (m_frames.empty()) return;
    const size_t decidedTo = last ? m_frames.size() : m_decidedFrom + m_chunk;
    for (const SceneStart& s : FindSceneStarts(m_frames, m_options, m_first)) {
        if (s.index < m_decidedFrom || s.index >= decidedTo) continue;
        const int64_t t = m_frames[s.index].timeUs;
        if (m_anyTaken && t - m_lastTakenUs < m_options.minSceneUs) continue;
        m_found.push_back(t);
        m_lastTakenUs = t;
        m_anyTaken = true;
    }
    m_first = false;
    if (last) {
        m_frames.clear();
        m_decidedFrom = 0;
        return;
    }
    // Keep the frames before the next part to decide as its context.
    const size_t drop = decidedTo - m_context;
    m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(drop));
    m_decidedFrom = m_context;
}

std::vector<int64_t> SceneScanner::take() {
    return std::exchange(m_found, {});
}

} // namespace kv
