// Faults while a job runs. On the input side the video is deleted, replaced or
// overwritten while it is open; on the output side the folder disappears mid-job, is
// read-only, a file-size limit is in force, or the file system is full. Existing pictures
// must never be lost or truncated, no temporary file may remain, and the job must go on
// or end as the program says.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "hardening/hardening_support.h"
#include "output/extraction_job.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

struct Host : JobHost {
    std::function<void(int32_t)> onPass;
    bool progress(const JobProgress& p) override {
        if (p.stage == JobStage::Pass && onPass) onPass(p.pass);
        return true;
    }
    OverwriteReply askOverwrite(const std::string&) override {
        OverwriteReply r;
        r.Yes = r.YesToAll = true;
        return r;
    }
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = contents(e.path());
    return files;
}

// The frame index each picture of OutputPics shows, in name order.
std::vector<int> framesIn(const fs::path& folder) {
    std::vector<int> frames;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        TFFDecoder reader;
        Picture p;
        const bool ok = reader.LoadFile(f.string()) && reader.Decode(-1) && reader.CopyToBitmap(p);
        frames.push_back(ok ? test::frameIndexOf(p) : -1);
    }
    return frames;
}

class JobFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::loadLibraries());
        video = input.file("clip.mp4");
        fs::copy_file(test::fixture("clip25.mp4"), video);
    }
    // Loads the video, then runs the whole 4 s at one picture per second as BMP (230 KB
    // each) into `folder`; `betweenLoadAndRun` runs in between.
    JobResult run(const fs::path& folder, const std::function<void()>& betweenLoadAndRun = {}) {
        TFFDecoder decoder;
        ClipState clip;
        EXPECT_TRUE(decoder.LoadFile(video));
        FillClipFacts(decoder, clip);
        if (betweenLoadAndRun) betweenLoadAndRun();
        JobSettings settings;
        settings.outputFolder = folder.string();
        settings.videoPath = video;
        settings.format = PictureFormat::Bmp;
        SeekDecodeForward(decoder, clip, 0, nullptr);
        return RunExtraction(decoder, clip, settings, host);
    }

    test::TempDir input;
    test::TempDir out;
    std::string video;
    Host host;
};

// The open video deleted or renamed over: the open file stays readable and the job
// writes the right pictures of it.
TEST_F(JobFaults, VideoDeletedOrReplacedWhileOpenIsReadToTheEnd) {
    const std::vector<int> expected{0, 25, 50, 75};
    JobResult r = run(out.path(), [&] { fs::remove(video); });
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(r.written, 4);
    EXPECT_EQ(framesIn(out.path() / "OutputPics"), expected);

    fs::copy_file(test::fixture("clip25.mp4"), video);
    test::TempDir out2;
    r = run(out2.path(), [&] {
        fs::copy_file(test::fixture("clip60.mp4"), input.file("other.mp4"));
        fs::rename(input.file("other.mp4"), video);
    });
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(r.written, 4);
    EXPECT_EQ(framesIn(out2.path() / "OutputPics"), expected);
}

// The open video overwritten in place (same file, new short content): reads fail or give
// other bytes; the job still ends, and what it wrote are whole pictures.
TEST_F(JobFaults, VideoOverwrittenInPlaceEndsTheJob) {
    const JobResult r = run(out.path(), [&] {
        std::ofstream f(video, std::ios::binary | std::ios::trunc);
        f << contents(test::fixture("random.mp4")).substr(0, 3000);
    });
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_LE(r.written + r.failed, 4);
    for (int frame : framesIn(out.path() / "OutputPics"))
        EXPECT_NE(frame, -1);
    EXPECT_TRUE(test::leftoverTemporaries(out.path()).empty());
}

// OutputPics removed after two pictures: the remaining pictures fail one by one and the
// job ends as finished with them counted.
TEST_F(JobFaults, OutputFolderDisappearingMidJob) {
    host.onPass = [&](int32_t n) {
        if (n != 3) return;
        // The writer may be putting a picture there at this very moment: remove until the
        // folder is gone.
        const fs::path pics = out.path() / "OutputPics";
        std::error_code ec;
        for (int i = 0; i < 100 && fs::exists(pics); ++i)
            fs::remove_all(pics, ec);
        ASSERT_FALSE(fs::exists(pics));
    };
    const JobResult r = run(out.path());
    EXPECT_EQ(r.end, JobEnd::Finished);
    // Pictures 2 and 3 cannot be written; 0 and 1 may still have been on their way to the
    // disk (they are written while the next one is decoded) when the folder went.
    EXPECT_GE(r.failed, 2);
    EXPECT_EQ(r.written + r.failed, 4);
    EXPECT_TRUE(test::leftoverTemporaries(out.path()).empty());
}

// A read-only OutputPics: nothing replaced, nothing left behind (as root on a read-only
// mount, since root ignores the mode).
TEST_F(JobFaults, ReadOnlyFolderKeepsExistingPictures) {
    ASSERT_EQ(run(out.path()).written, 4);
    const fs::path pics = out.path() / "OutputPics";
    const auto before = snapshot(pics);
    JobResult r;
    {
        test::ReadOnlyFolder readOnly(pics);
        if (!readOnly.made()) GTEST_SKIP() << "no read-only folder: " << readOnly.reason();
        r = run(out.path());
    }
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(r.failed, 4);
    EXPECT_EQ(snapshot(pics), before);
}

// A small file system filled up: replacing the existing pictures fails for each one, and
// every existing picture stays as it was. Needs permission to mount a tmpfs.
TEST_F(JobFaults, FullFileSystemKeepsExistingPictures) {
    test::TempDir mountPoint;
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path().string()};

    // Four pictures of 230 KB fill most of the megabyte; a filler takes the rest.
    ASSERT_EQ(run(mountPoint.path()).written, 4);
    const fs::path pics = mountPoint.path() / "OutputPics";
    const auto before = snapshot(pics);
    {
        std::ofstream filler(mountPoint.path() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    const JobResult r = run(mountPoint.path());
    EXPECT_EQ(r.end, JobEnd::Finished);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.failed, 4);
    EXPECT_EQ(snapshot(pics), before);
    EXPECT_TRUE(test::leftoverTemporaries(mountPoint.path()).empty());
}

// The extractor under a file-size limit (ulimit -f, in KiB): pictures larger than the
// limit fail without the process being killed, existing pictures stay whole, no
// temporary file remains, and the exit status says pictures failed.
TEST(ExtractorFileSizeLimit, FailsPicturesAndKeepsExistingOnes) {
    test::TempDir out;
    const std::string video = test::fixture("clip25.mp4");
    const auto extract = [&](const std::string& limits) {
        return test::runCommand({KESTROVA_EXTRACT_PATH, "--quiet", "--format", "bmp", "--overwrite",
                                 "replace", video, out.path().string()},
                                120, limits);
    };
    const test::RunResult first = extract({});
    ASSERT_TRUE(first.exited && first.exitCode == 0) << first.output;
    const fs::path pics = out.path() / "OutputPics";
    const auto before = snapshot(pics);
    ASSERT_EQ(before.size(), 4u);

    // 0: even the first byte is beyond the limit; 100 KiB: part of each picture fits.
    for (const char* limits : {"ulimit -f 0", "ulimit -f 100"}) {
        SCOPED_TRACE(limits);
        const test::RunResult r = extract(limits);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << ":\n" << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(snapshot(pics), before);
        EXPECT_TRUE(test::leftoverTemporaries(out.path()).empty());
    }
    // A limit the pictures fit under changes nothing about the result.
    const test::RunResult r = extract("ulimit -f 1000");
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.output;
    EXPECT_EQ(snapshot(pics), before);
}

} // namespace
