// Output names (zero padding, base names, the animated GIF's single name) and the overwrite
// decisions, run through a small picture loop over real files so each answer's effect on
// the files, the declined count and the closing prompt is visible.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A scripted user: answers the questions in order and remembers what was asked.
struct ScriptedUser {
    std::deque<OverwriteReply> replies;
    std::vector<std::string> asked;

    AskOverwriteFn fn() {
        return [this](const std::string& path) {
            asked.push_back(path);
            if (replies.empty()) {
                ADD_FAILURE() << "asked more often than expected: " << path;
                return OverwriteReply{};
            }
            const OverwriteReply r = replies.front();
            replies.pop_front();
            return r;
        };
    }
};

const OverwriteReply kOk{true, false, false};
const OverwriteReply kYesToAll{true, true, false};
const OverwriteReply kNo{false, false, false};
const OverwriteReply kCancel{false, false, true};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The picture loop's use of the names and decisions, as the job runs it: a still picture is
// written at once, the animated GIF's pictures are collected and written after the loop.
struct LoopResult {
    int32_t passIndex = 0; // passes that ran to their end
    std::string lastPath;
    OverwriteState state;
    JobClosing closing;
    std::vector<OverwriteDecision> decisions;
};

LoopResult runLoop(const std::string& folder, PictureFormat format, int32_t count,
                   ScriptedUser& user) {
    LoopResult r;
    const AskOverwriteFn ask = user.fn();
    for (int32_t k = 0; k < count; ++k) {
        r.lastPath = BuildOutputName(folder, "/videos/holiday.mp4", k, count, format);
        const OverwriteDecision d = ConfirmOverwrite(r.lastPath, format, r.state, ask);
        r.decisions.push_back(d);
        if (d == OverwriteDecision::EndLoop) break;
        if (d == OverwriteDecision::Write && format != PictureFormat::AnimatedGif)
            writeText(r.lastPath, "new " + std::to_string(k));
        r.passIndex = k + 1;
    }
    r.closing = DecideJobClosing(format, r.lastPath, r.passIndex, r.state);
    if (r.closing.writeAnimatedGif) writeText(r.lastPath, "new gif");
    return r;
}

class OverwriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = m_dir.path().string() + "/";
        std::filesystem::create_directory(OutputPicsDirectory(m_folder));
    }

    std::string picture(int32_t k, int32_t count, PictureFormat format = PictureFormat::Jpeg) {
        return BuildOutputName(m_folder, "/videos/holiday.mp4", k, count, format);
    }

    // Makes pictures first..last (of a job of `count`) exist with the content "old k".
    void makeExisting(int32_t first, int32_t last, int32_t count) {
        for (int32_t k = first; k <= last; ++k)
            writeText(picture(k, count), "old " + std::to_string(k));
    }

    test::TempDir m_dir;
    std::string m_folder;
};

TEST_F(OverwriteTest, NothingExistsNothingIsAsked) {
    ScriptedUser user;
    const LoopResult r = runLoop(m_folder, PictureFormat::Png, 4, user);
    EXPECT_TRUE(user.asked.empty());
    EXPECT_EQ(r.passIndex, 4);
    EXPECT_EQ(r.state.DeclinedCount, 0);
    EXPECT_TRUE(r.closing.offerFinishPrompt);
    EXPECT_FALSE(r.closing.writeAnimatedGif);
}

TEST_F(OverwriteTest, YesToAllAtTheFirstQuestionReplacesAllTenAndTheNextJobAsksAgain) {
    makeExisting(0, 9, 10);
    ScriptedUser user;
    user.replies = {kYesToAll};
    const LoopResult r = runLoop(m_folder, PictureFormat::Jpeg, 10, user);
    EXPECT_EQ(user.asked, std::vector<std::string>{picture(0, 10)});
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(readAll(picture(k, 10)), "new " + std::to_string(k));
    EXPECT_TRUE(r.closing.offerFinishPrompt);

    // A second job starts from a fresh memory: its first existing file is asked about.
    user.replies = {kNo, kYesToAll};
    runLoop(m_folder, PictureFormat::Jpeg, 10, user);
    ASSERT_EQ(user.asked.size(), 3u);
    EXPECT_EQ(user.asked[1], picture(0, 10));
    EXPECT_EQ(user.asked[2], picture(1, 10));
}

TEST_F(OverwriteTest, NoThenOkTwiceSkipsOnlyTheFirstFile) {
    makeExisting(0, 2, 3);
    ScriptedUser user;
    user.replies = {kNo, kOk, kOk};
    const LoopResult r = runLoop(m_folder, PictureFormat::Jpeg, 3, user);
    EXPECT_EQ(user.asked.size(), 3u);
    EXPECT_EQ(r.decisions,
              (std::vector<OverwriteDecision>{OverwriteDecision::Skip, OverwriteDecision::Write,
                                              OverwriteDecision::Write}));
    EXPECT_EQ(readAll(picture(0, 3)), "old 0");
    EXPECT_EQ(readAll(picture(1, 3)), "new 1");
    EXPECT_EQ(readAll(picture(2, 3)), "new 2");
    EXPECT_EQ(r.state.DeclinedCount, 1);
    EXPECT_FALSE(r.state.YesToAll);
    EXPECT_TRUE(r.closing.offerFinishPrompt);
}

TEST_F(OverwriteTest, CancelAtTheThirdAfterTwoOksEndsTheLoopAndStillPrompts) {
    makeExisting(0, 9, 10);
    ScriptedUser user;
    user.replies = {kOk, kOk, kCancel};
    const LoopResult r = runLoop(m_folder, PictureFormat::Jpeg, 10, user);
    EXPECT_EQ(user.asked.size(), 3u);
    EXPECT_EQ(r.decisions.back(), OverwriteDecision::EndLoop);
    EXPECT_EQ(readAll(picture(0, 10)), "new 0");
    EXPECT_EQ(readAll(picture(1, 10)), "new 1");
    for (int k = 2; k < 10; ++k)
        EXPECT_EQ(readAll(picture(k, 10)), "old " + std::to_string(k));
    // PassIndex 2 > DeclinedCount 1: the finishing prompt is shown.
    EXPECT_EQ(r.passIndex, 2);
    EXPECT_EQ(r.state.DeclinedCount, 1);
    EXPECT_TRUE(r.state.CancelAnswered);
    EXPECT_TRUE(r.closing.offerFinishPrompt);
}

TEST_F(OverwriteTest, NoAtEveryQuestionWritesNothingAndShowsNoPrompt) {
    makeExisting(0, 3, 4);
    const OverwriteReply titleBarClose{}; // answers like No
    ScriptedUser user;
    user.replies = {kNo, titleBarClose, kNo, kNo};
    const LoopResult r = runLoop(m_folder, PictureFormat::Jpeg, 4, user);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(readAll(picture(k, 4)), "old " + std::to_string(k));
    EXPECT_EQ(r.passIndex, 4);
    EXPECT_EQ(r.state.DeclinedCount, 4);
    EXPECT_FALSE(r.closing.offerFinishPrompt);
}

TEST_F(OverwriteTest, OnlyExistingFilesAreAskedAbout) {
    writeText(picture(1, 4), "old 1");
    std::filesystem::create_directory(picture(3, 4)); // a folder in the way counts too
    ScriptedUser user;
    user.replies = {kOk, kNo};
    const LoopResult r = runLoop(m_folder, PictureFormat::Jpeg, 4, user);
    EXPECT_EQ(user.asked, (std::vector<std::string>{picture(1, 4), picture(3, 4)}));
    EXPECT_EQ(readAll(picture(1, 4)), "new 1");
    EXPECT_EQ(r.state.DeclinedCount, 1);
}

TEST_F(OverwriteTest, AnimatedGifAnswers) {
    const struct {
        const char* name;
        bool exists;
        OverwriteReply reply;
        size_t asks;
        int32_t passIndex;
        int32_t declined;
        bool gifWritten;
        bool prompt;
    } rows[] = {
        // OK is asked once and covers every pass; the GIF is replaced at the end.
        {"OK", true, kOk, 1, 5, 0, true, true},
        {"Yes to all", true, kYesToAll, 1, 5, 0, true, true},
        // No ends the loop in the first pass; the old GIF stays, no prompt.
        {"No", true, kNo, 1, 0, 1, false, false},
        {"Cancel", true, kCancel, 1, 0, 1, false, false},
        {"no GIF yet", false, kNo, 0, 5, 0, true, true},
    };
    const std::string gif = picture(0, 5, PictureFormat::AnimatedGif);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(gif);
        if (row.exists) writeText(gif, "old gif");
        ScriptedUser user;
        user.replies = {row.reply};
        const LoopResult r = runLoop(m_folder, PictureFormat::AnimatedGif, 5, user);
        EXPECT_EQ(user.asked.size(), row.asks);
        EXPECT_EQ(r.passIndex, row.passIndex);
        EXPECT_EQ(r.state.DeclinedCount, row.declined);
        EXPECT_EQ(r.closing.writeAnimatedGif, row.gifWritten);
        EXPECT_EQ(r.closing.offerFinishPrompt, row.prompt);
        EXPECT_EQ(readAll(gif), row.gifWritten ? "new gif" : "old gif");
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
