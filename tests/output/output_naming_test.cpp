// Output names (zero padding, base names, the animated GIF's single name) and the overwrite
// decisions, run through the extraction job over real files so each answer's effect on the
// files, the declined count and the closing prompt is visible.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clip/clip_facts.h"
#include "clip/seek_forward.h"
#include "output/extraction_job.h"
#include "output/output_naming.h"
#include "support/test_support.h"

namespace kv {
namespace {

TEST(BuildOutputName, NamesAndPadding) {
    const struct {
        PictureFormat format;
        int32_t count;
        int32_t number;
        const char* video;
        const char* folder;
        const char* expected;
    } rows[] = {
        {PictureFormat::Jpeg, 120, 0, "holiday.mp4", "/out/", "/out/OutputPics/holiday000.jpg"},
        {PictureFormat::Jpeg, 120, 119, "holiday.mp4", "/out/", "/out/OutputPics/holiday119.jpg"},
        {PictureFormat::Png, 9, 0, "holiday.mp4", "/out/", "/out/OutputPics/holiday0.png"},
        {PictureFormat::Png, 9, 8, "holiday.mp4", "/out/", "/out/OutputPics/holiday8.png"},
        {PictureFormat::Bmp, 10, 0, "holiday.mp4", "/out/", "/out/OutputPics/holiday00.bmp"},
        {PictureFormat::Bmp, 10, 9, "holiday.mp4", "/out/", "/out/OutputPics/holiday09.bmp"},
        {PictureFormat::Jpeg, 100, 0, "holiday.mp4", "/out/", "/out/OutputPics/holiday000.jpg"},
        {PictureFormat::Jpeg, 100, 99, "holiday.mp4", "/out/", "/out/OutputPics/holiday099.jpg"},
        {PictureFormat::StillGif, 1000, 999, "holiday.mp4", "/out/",
         "/out/OutputPics/holiday0999.gif"},
        {PictureFormat::Jpeg, 1, 0, "holiday.mp4", "/out/", "/out/OutputPics/holiday0.jpg"},
        {PictureFormat::Tiff, 12, 3, "holiday.mp4", "/out/", "/out/OutputPics/holiday03.tif"},
        {PictureFormat::Targa, 2, 1, "holiday.mp4", "/out/", "/out/OutputPics/holiday1.tga"},
        {PictureFormat::Pcx, 2, 1, "holiday.mp4", "/out/", "/out/OutputPics/holiday1.pcx"},
        {PictureFormat::Icon, 2, 1, "holiday.mp4", "/out/", "/out/OutputPics/holiday1.ico"},
        {PictureFormat::WebP, 12, 3, "holiday.mp4", "/out/", "/out/OutputPics/holiday03.webp"},
        {PictureFormat::Avif, 2, 1, "holiday.mp4", "/out/", "/out/OutputPics/holiday1.avif"},
        // Names without an extension or with several dots; a video path with folders.
        {PictureFormat::Jpeg, 5, 1, "clip", "/out/", "/out/OutputPics/clip1.jpg"},
        {PictureFormat::Jpeg, 5, 0, "trip.day.two.mp4", "/out/",
         "/out/OutputPics/trip.day.two0.jpg"},
        {PictureFormat::Jpeg, 5, 0, "/home/me/Videos/my.clip.avi", "/out/",
         "/out/OutputPics/my.clip0.jpg"},
        // A folder with dots does not lend its dot to a name without one.
        {PictureFormat::Png, 5, 2, "/media/v1.0/clip", "/out/", "/out/OutputPics/clip2.png"},
        // The animated GIF: one name whatever the number and count.
        {PictureFormat::AnimatedGif, 120, 0, "holiday.mp4", "/out/", "/out/OutputPics/holiday.gif"},
        {PictureFormat::AnimatedGif, 120, 57, "/v/holiday.mp4", "/out/",
         "/out/OutputPics/holiday.gif"},
        // A folder given without its trailing separator.
        {PictureFormat::Jpeg, 10, 4, "holiday.mp4", "/out", "/out/OutputPics/holiday04.jpg"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(BuildOutputName(r.folder, r.video, r.number, r.count, r.format), r.expected);
    }
}

// A scripted user behind the real job: answers the overwrite questions in order and
// remembers what was asked.
struct ScriptedUser : JobHost {
    std::deque<OverwriteReply> replies;
    std::vector<std::string> asked;
    bool progress(const JobProgress&) override { return true; }
    OverwriteReply askOverwrite(const std::string& path) override {
        asked.push_back(path);
        if (replies.empty()) {
            ADD_FAILURE() << "asked more often than expected: " << path;
            return OverwriteReply{};
        }
        const OverwriteReply r = replies.front();
        replies.pop_front();
        return r;
    }
};

const OverwriteReply kOk{true, false, false};
const OverwriteReply kYesToAll{true, true, false};
const OverwriteReply kNo{false, false, false};
const OverwriteReply kCancel{false, false, true};
const OverwriteReply kTitleBarClose{}; // answers like No

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One scenario of existing files and answers, run through the extraction job over the 4 s
// clip: `count` pictures of the whole clip in `format`.
struct OverwriteCase {
    const char* name;
    PictureFormat format;
    int32_t count;
    std::vector<int> existing; // pictures that exist with the text "old k" before the job
    int folderInTheWay;        // a picture whose name is taken by a folder (-1: none)
    bool earlierJob;           // a job answered "Yes to all" just before this one
    std::vector<OverwriteReply> replies;
    std::vector<int> asked;    // the pictures asked about, in order
    std::vector<int> kept;     // pictures still "old k" afterwards
    std::vector<int> replaced; // pictures written by the job
    int32_t passesDone;
    int32_t declined;
    JobEnd end;
    bool prompt;
};

class OverwriteThroughTheJob : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::loadLibraries());
        m_folder = m_dir.path().string() + "/";
        std::filesystem::create_directory(OutputPicsDirectory(m_folder));
    }

    std::string picture(int32_t k, int32_t count, PictureFormat format) const {
        return BuildOutputName(m_folder, "/videos/holiday.mp4", k, count, format);
    }

    // Runs the job from the clip's start; the rate makes `count` pictures of the 4 s.
    JobResult runJob(PictureFormat format, int32_t count, ScriptedUser& user) {
        TFFDecoder decoder;
        ClipState clip;
        EXPECT_TRUE(decoder.LoadFile(test::fixture("clip25.mp4")));
        FillClipFacts(decoder, clip);
        SeekDecodeForward(decoder, clip, 0, nullptr);
        JobSettings settings;
        settings.imagesPerSecond = count / 4.0;
        settings.outputFolder = m_folder;
        settings.videoPath = "/videos/holiday.mp4";
        settings.format = format;
        return RunExtraction(decoder, clip, settings, user);
    }

    test::TempDir m_dir;
    std::string m_folder;
};

TEST_F(OverwriteThroughTheJob, EachAnswerLeavesItsFilesPassesAndPrompt) {
    using F = PictureFormat;
    const std::vector<int> all10{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // clang-format off
    const OverwriteCase cases[] = {
        // name, format, count, existing, folder in the way, earlier job, replies,
        // asked, kept, replaced, passes, declined, end, prompt
        {"nothing exists, nothing is asked", F::Png, 4, {}, -1, false, {},
         {}, {}, {0, 1, 2, 3}, 4, 0, JobEnd::Finished, true},
        {"Yes to all at the first question replaces all ten", F::Jpeg, 10, all10, -1, false, {kYesToAll},
         {0}, {}, all10, 10, 0, JobEnd::Finished, true},
        {"the next job starts from a fresh memory and asks again", F::Jpeg, 10, all10, -1, true, {kNo, kYesToAll},
         {0, 1}, {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, 1, JobEnd::Finished, true},
        {"No, then OK twice skips only the first file", F::Jpeg, 3, {0, 1, 2}, -1, false, {kNo, kOk, kOk},
         {0, 1, 2}, {0}, {1, 2}, 3, 1, JobEnd::Finished, true},
        // PassIndex 2 > DeclinedCount 1: the finishing prompt is shown.
        {"Cancel at the third after two OKs ends the loop and still prompts", F::Jpeg, 10, all10, -1, false, {kOk, kOk, kCancel},
         {0, 1, 2}, {2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}, 2, 1, JobEnd::Finished, true},
        {"No at every question writes nothing and shows no prompt", F::Jpeg, 4, {0, 1, 2, 3}, -1, false, {kNo, kTitleBarClose, kNo, kNo},
         {0, 1, 2, 3}, {0, 1, 2, 3}, {}, 4, 4, JobEnd::Finished, false},
        {"only existing files are asked about, a folder in the way too", F::Jpeg, 4, {1}, 3, false, {kOk, kNo},
         {1, 3}, {}, {0, 1, 2}, 4, 1, JobEnd::Finished, true},
        // The animated GIF is one file: OK is asked once and covers every pass, and the GIF
        // is replaced at the end; No or Cancel end the loop in the first pass.
        {"animated GIF, OK", F::AnimatedGif, 5, {0}, -1, false, {kOk},
         {0}, {}, {0}, 5, 0, JobEnd::Finished, true},
        {"animated GIF, Yes to all", F::AnimatedGif, 5, {0}, -1, false, {kYesToAll},
         {0}, {}, {0}, 5, 0, JobEnd::Finished, true},
        {"animated GIF, No", F::AnimatedGif, 5, {0}, -1, false, {kNo},
         {0}, {0}, {}, 0, 1, JobEnd::Finished, false},
        {"animated GIF, Cancel", F::AnimatedGif, 5, {0}, -1, false, {kCancel},
         {0}, {0}, {}, 0, 1, JobEnd::GifCancelAnswered, false},
        {"animated GIF, none yet", F::AnimatedGif, 5, {}, -1, false, {},
         {}, {}, {0}, 5, 0, JobEnd::Finished, true},
    };
    // clang-format on
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(OutputPicsDirectory(m_folder));
        std::filesystem::create_directory(OutputPicsDirectory(m_folder));
        auto name = [&](int k) { return picture(k, c.count, c.format); };
        if (c.earlierJob) {
            for (int k : c.existing)
                writeText(name(k), "old " + std::to_string(k));
            ScriptedUser first;
            first.replies = {kYesToAll};
            runJob(c.format, c.count, first);
        }
        for (int k : c.existing)
            writeText(name(k), "old " + std::to_string(k));
        if (c.folderInTheWay >= 0) std::filesystem::create_directory(name(c.folderInTheWay));

        ScriptedUser user;
        user.replies.assign(c.replies.begin(), c.replies.end());
        const JobResult r = runJob(c.format, c.count, user);

        std::vector<std::string> asked;
        for (int k : c.asked)
            asked.push_back(name(k));
        EXPECT_EQ(user.asked, asked);
        EXPECT_TRUE(user.replies.empty()) << "questions not asked";
        for (int k : c.kept)
            EXPECT_EQ(readAll(name(k)), "old " + std::to_string(k)) << k;
        for (int k : c.replaced) {
            const std::string text = readAll(name(k));
            EXPECT_FALSE(text.empty()) << k;
            EXPECT_NE(text.rfind("old ", 0), 0u) << k << " was not replaced";
        }
        EXPECT_EQ(r.passesDone, c.passesDone);
        EXPECT_EQ(r.declinedCount, c.declined);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.offerFinishPrompt, c.prompt);
    }
}

TEST(JobClosing, AnimatedGifCancelSuppressesThePromptEvenWhenPassesRan) {
    // A later pass can only meet the question when an earlier one did not (the GIF is one
    // file), so build the state directly: passes ran, then Cancel.
    OverwriteState state;
    state.DeclinedCount = 1;
    state.CancelAnswered = true;
    const JobClosing gif =
        DecideJobClosing(PictureFormat::AnimatedGif, "/o/OutputPics/a.gif", 3, state);
    EXPECT_FALSE(gif.writeAnimatedGif);
    EXPECT_FALSE(gif.offerFinishPrompt);
    // The same answers in a still format only count as declined files.
    const JobClosing still =
        DecideJobClosing(PictureFormat::StillGif, "/o/OutputPics/a2.gif", 3, state);
    EXPECT_FALSE(still.writeAnimatedGif);
    EXPECT_TRUE(still.offerFinishPrompt);
    // No pass built a path: nothing to write, nothing to offer.
    const JobClosing none = DecideJobClosing(PictureFormat::AnimatedGif, "", 0, OverwriteState{});
    EXPECT_FALSE(none.writeAnimatedGif);
    EXPECT_FALSE(none.offerFinishPrompt);
}

} // namespace
} // namespace kv
