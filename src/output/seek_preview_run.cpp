#include "output/seek_preview_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "clip/picture_clock.h"
#include "clip/seek_forward.h"
#include "media/log.h"
#include "output/extraction_job.h"
#include "output/formats/picture_writer.h"
#include "output/frame_picking.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Collects the tiles in rising order and keeps only encoded files in memory: a WebVTT run
// holds one sheet being filled, a BIF run one JPEG per tile.
class TileSink {
public:
    TileSink(const PreviewSettings& settings, const PreviewSheetLayout& layout)
        : m_settings(settings), m_layout(layout) {
        m_jpegs.resize(settings.kind == PreviewKind::Bif ? layout.tileCount : 0);
    }

    // Places tile k (a picture of any size, 24 bits); tiles come with rising k.
    void put(int k, const Picture& picture) {
        Picture tile = ResamplePicture(picture, {m_layout.tileWidthPx, m_layout.tileHeightPx},
                                       m_settings.filter);
        if (tile.isNull() || tile.bytesPerPixel() != 3) throw std::runtime_error("no tile");
        if (m_settings.kind == PreviewKind::Bif) {
            m_jpegs[k] = encodePicture(tile, PictureFileType::Jpeg, m_settings.options);
            return;
        }
        const PreviewSheetLayout::Box box = m_layout.tileBox(k);
        openSheet(box.sheet);
        const size_t bytes = static_cast<size_t>(box.w) * 3;
        for (int y = 0; y < box.h; ++y)
            std::memcpy(m_sheet.pixel(box.x, box.y + y), tile.row(y), bytes);
    }

    // Encodes what is still open and fills tiles no picture came for with black.
    void finish() {
        if (m_settings.kind == PreviewKind::Bif) {
            Picture black(m_layout.tileWidthPx, m_layout.tileHeightPx, 3);
            std::memset(black.row(0), 0, static_cast<size_t>(black.stride()) * black.height());
            for (auto& jpeg : m_jpegs)
                if (jpeg.empty())
                    jpeg = encodePicture(black, PictureFileType::Jpeg, m_settings.options);
            return;
        }
        openSheet(m_layout.sheetCount()); // closes the last and every sheet before it
    }

    std::vector<std::vector<uint8_t>>& sheets() { return m_sheets; }
    std::vector<std::vector<uint8_t>>& jpegs() { return m_jpegs; }

private:
    // Makes `sheet` the one being filled: the sheets before it are encoded (a sheet no
    // tile reached stays black).
    void openSheet(int sheet) {
        while (m_open < sheet) {
            if (m_open >= 0) closeSheet();
            ++m_open;
            if (m_open < m_layout.sheetCount()) {
                const PictureSize size = m_layout.sheetSize(m_open);
                m_sheet.reset(size.width, size.height, 3);
                std::memset(m_sheet.row(0), 0,
                            static_cast<size_t>(m_sheet.stride()) * m_sheet.height());
            }
        }
    }
    void closeSheet() {
        if (m_open >= m_layout.sheetCount()) return;
        m_sheets.push_back(encodePicture(m_sheet, *pictureFileTypeFor(m_settings.sheetFormat),
                                         m_settings.options));
    }

    const PreviewSettings& m_settings;
    const PreviewSheetLayout& m_layout;
    int m_open = -1;
    Picture m_sheet;
    std::vector<std::vector<uint8_t>> m_sheets;
    std::vector<std::vector<uint8_t>> m_jpegs;
};

// The job's host while it takes the tiles: it writes nothing, so every existing name may
// be "replaced"; the pass in progress tells which tile the next picture is.
class TileHost : public JobHost {
public:
    explicit TileHost(const VideoRequest& request) : m_request(request) {}
    bool progress(const JobProgress& p) override {
        if (p.stage == JobStage::Pass) {
            pass = p.pass - 1;
            if (m_request.progress) m_request.progress(p.pass, p.passCount);
        }
        return !stopped();
    }
    OverwriteReply askOverwrite(const std::string&) override { return {true, true, false}; }
    bool stopped() const { return m_request.stopRequested && m_request.stopRequested(); }
    int32_t pass = -1;

private:
    const VideoRequest& m_request;
};

// Takes the tiles through the extraction job (Exact, Sharpest). Returns false when stopped.
bool takeThroughJob(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                    const PreviewSettings& settings, int tileCount, TileSink& sink,
                    PreviewTiles& tiles) {
    TileHost host(request);
    const auto goOn = [&] { return !host.stopped(); };
    const double imagesPerSecond = 1000.0 / static_cast<double>(settings.intervalMs);
    JobSettings job;
    job.outputFolder = request.settings.outputFolder;
    job.videoPath = request.settings.videoPath;
    job.imagesPerSecond = imagesPerSecond;
    // Pass p shows tile p; with chosen times, the tile whose time lies nearest (each chosen
    // frame lies within half an interval of its tile's time).
    std::vector<int> tileOfPass;
    if (settings.picking == PreviewPicking::Sharpest) {
        PickSettings picking;
        picking.sharpest = true;
        picking.imagesPerSecond = imagesPerSecond;
        PickResult picked = PickFrames(decoder, clip, picking, goOn);
        if (picked.stopped || host.stopped()) return false;
        const double intervalUs = static_cast<double>(settings.intervalMs) * 1000.0;
        for (const int64_t t : picked.timesUs)
            tileOfPass.push_back(
                std::clamp(static_cast<int>(std::llround(
                               static_cast<double>(t - clip.RangeStartUs) / intervalUs)),
                           0, tileCount - 1));
        job.pickTimesUs = std::move(picked.timesUs);
    }
    int lastTile = -1;
    job.keepPicture = [&](const Picture& picture, int64_t timeUs) {
        const int k = tileOfPass.empty()
                          ? host.pass
                          : (host.pass >= 0 && host.pass < static_cast<int>(tileOfPass.size())
                                 ? tileOfPass[host.pass]
                                 : -1);
        if (k < 0 || k >= tileCount || k <= lastTile) return false;
        try {
            sink.put(k, picture);
            tiles.shownUs[k] = timeUs;
            lastTile = k;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            log::warning("preview tile " + std::to_string(k) + ": " + e.what());
        }
        return false; // the job writes no file of its own
    };
    SeekDecodeForward(decoder, clip, clip.RangeStartUs, goOn);
    if (host.stopped()) return false;
    const JobResult r = RunExtraction(decoder, clip, job, host);
    return r.end != JobEnd::Cancelled && !host.stopped();
}

// Takes each tile from the key frame at or before its time: one seek and one decoded
// picture a tile.
bool takeKeyFrames(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                   const PreviewSettings& settings, int tileCount, TileSink& sink,
                   PreviewTiles& tiles) {
    const PictureClock clock(clip, 1000.0 / static_cast<double>(settings.intervalMs));
    Picture picture;
    int64_t lastShown = kNoTime;
    for (int k = 0; k < tileCount; ++k) {
        if (request.stopRequested && request.stopRequested()) return false;
        if (request.progress) request.progress(k + 1, tileCount);
        const int64_t wanted = clock.wantedUs(k);
        decoder.Seek(wanted);
        clip.PlayPositionUs = wanted;
        bool decoded = false;
        for (int attempt = 0; attempt < 10 && !decoded; ++attempt)
            decoded = decoder.Decode(-1);
        if (!decoded) continue;
        FollowPicture(decoder, clip);
        const int64_t shown = CurrentPictureTime(decoder, clip);
        try {
            // The same key frame as the tile before needs no second conversion.
            if (shown != lastShown || picture.isNull()) {
                decoder.setBitmapBitsPixel(24);
                const bool ok = decoder.CopyToBitmap(picture);
                decoder.setBitmapBitsPixel(32);
                if (!ok) continue;
            }
            sink.put(k, picture);
            tiles.shownUs[k] = shown;
            lastShown = shown;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            log::warning("preview tile " + std::to_string(k) + ": " + e.what());
        }
    }
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

void WriteSeekPreviews(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                       const PreviewSettings& settings, VideoOutcome& out, PreviewTiles* tilesOut) {
    const JobSettings& js = request.settings;
    const bool vtt = settings.kind == PreviewKind::WebVtt;
    // Cues cover the whole video, from its start to its end.
    clip.RangeStartUs = 0;
    clip.RangeEndUs = clip.DurationUs;
    const double imagesPerSecond = 1000.0 / static_cast<double>(settings.intervalMs);
    const int tileCount = std::max(0, PictureCountFor(clip, imagesPerSecond));
    if (tileCount == 0) {
        out.status = VideoStatus::Failed;
        out.reason = "the video has no picture to preview";
        return;
    }
    const PictureSize display{clip.VideoWidth, clip.VideoHeight};
    const SheetGrid grid = vtt ? settings.grid : SheetGrid{1, 1};
    const PreviewLayoutResult laid =
        LayoutPreviewSheets(grid, settings.tileWidthPx, display, tileCount);
    if (!laid.error.empty()) {
        out.status = VideoStatus::Failed;
        out.reason = "no seek previews: " + laid.error;
        return;
    }
    const PreviewSheetLayout& layout = laid.layout;

    // Every file the run writes; the track or index last, so that it never points at a
    // sheet that is not there yet.
    std::vector<std::string> paths;
    if (vtt) {
        for (int s = 0; s < layout.sheetCount(); ++s)
            paths.push_back(
                PreviewSheetPath(js.outputFolder, js.videoPath, s + 1, settings.sheetFormat));
        paths.push_back(PreviewVttPath(js.outputFolder, js.videoPath));
    } else {
        paths.push_back(PreviewBifPath(js.outputFolder, js.videoPath));
    }
    if (request.existing != ExistingFiles::Replace) {
        const auto found = std::find_if(paths.begin(), paths.end(), exists);
        if (found != paths.end()) {
            if (request.existing == ExistingFiles::Skip) return; // kept on purpose
            out.status = VideoStatus::Exists;
            out.reason = "'" + *found + "' exists (see --overwrite)";
            return;
        }
    }
    const std::string outDir = OutputPicsDirectory(js.outputFolder);
    std::error_code ec, created;
    if (!fs::is_directory(outDir, ec) && !fs::create_directory(outDir, created) &&
        !fs::is_directory(outDir, ec)) {
        out.status = VideoStatus::Failed;
        out.reason =
            "cannot create '" + outDir + "': " + (created ? created.message() : "not a folder");
        return;
    }

    PreviewTiles tiles;
    tiles.shownUs.assign(tileCount, -1);
    TileSink sink(settings, layout);
    bool finished = false;
    try {
        finished = settings.picking == PreviewPicking::KeyFrames
                       ? takeKeyFrames(decoder, clip, request, settings, tileCount, sink, tiles)
                       : takeThroughJob(decoder, clip, request, settings, tileCount, sink, tiles);
        if (finished) sink.finish();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        out.status = VideoStatus::Failed;
        out.reason = std::string("no seek previews: ") + e.what();
        return;
    }
    tiles.missing = static_cast<int>(std::count(tiles.shownUs.begin(), tiles.shownUs.end(), -1));
    if (tilesOut) *tilesOut = tiles;
    if (!finished) {
        out.status = VideoStatus::Stopped;
        out.reason = "stopped";
        return;
    }

    try {
        const auto written = [&](const std::string& path, int width, int height) {
            if (js.onWritten) js.onWritten(WrittenPicture{path, 0, width, height});
        };
        if (vtt) {
            std::vector<std::string> names;
            for (size_t s = 0; s < sink.sheets().size(); ++s) {
                writeFileReplacing(paths[s], sink.sheets()[s]);
                const PictureSize size = layout.sheetSize(static_cast<int>(s));
                written(paths[s], size.width, size.height);
                names.push_back(fs::path(paths[s]).filename().string());
            }
            const std::string text = BuildPreviewVtt(
                layout, PreviewCues(tileCount, settings.intervalMs * 1000, clip.DurationUs), names);
            writeFileReplacing(paths.back(),
                               {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            written(paths.back(), layout.tileWidthPx, layout.tileHeightPx);
            // Replacing an earlier run that needed more sheets: the track no longer names
            // the sheets after ours, so they go too.
            if (request.existing == ExistingFiles::Replace)
                for (int s = layout.sheetCount() + 1;; ++s) {
                    const std::string stale =
                        PreviewSheetPath(js.outputFolder, js.videoPath, s, settings.sheetFormat);
                    std::error_code removed;
                    if (!exists(stale) || !fs::remove(stale, removed)) break;
                }
        } else {
            const std::vector<uint8_t> bif =
                BuildBif(sink.jpegs(), static_cast<uint32_t>(settings.intervalMs));
            writeFileReplacing(paths.back(), bif);
            written(paths.back(), layout.tileWidthPx, layout.tileHeightPx);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        out.status = VideoStatus::Failed;
        out.reason = e.what();
        return;
    }
    if (tiles.missing > 0) {
        out.status = VideoStatus::Missing;
        out.reason = std::to_string(tiles.missing) + " of " + std::to_string(tileCount) +
                     " preview tile(s) could not be taken from the video (left black)";
    }
}

} // namespace kv
