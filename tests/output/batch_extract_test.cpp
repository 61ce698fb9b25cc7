// kestrova-extract over many videos and its headless-only options: several videos and
// folders per run, --jobs, the failure summary, --json, --name-time, --exif-time and
// --scenes, "--", --version and the reason an output folder fails, on generated clips whose
// frames tell their index.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <libexif/exif-data.h>

#include "output/batch_run.h"
#include "output/picture_times.h"
#include "output/scene_detect.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

using namespace kv;

namespace {

// Runs the extractor with `args`; standard error is dropped.
test::ShellRun extract(const std::vector<std::string>& args) {
    // The redirection applies to the extractor alone, so the output of the returned run is
    // standard output only. Tests that check messages build their own command instead.
    return test::runShell(test::extractorCommand(args) + " 2>/dev/null");
}

// Reads in binary mode so that pictures compare byte for byte. A file that cannot be opened reads
// as an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// File name -> content of every file in a folder.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error_code overloads keep a missing folder from throwing: the constructor then leaves
    // the end iterator and the map stays empty. A failed increment ends the loop with what was
    // read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files[it->path().filename().string()] = readAll(it->path());
    return files;
}

// A set, so that the order in which the directory lists its files cannot matter when a test
// compares names.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> all;
    for (const auto& [name, data] : contents(folder))
        all.insert(name);
    return all;
}

// Encodes the output of a filter graph, which needs no input file. `extra` goes in unquoted so
// that the shell splits it into several options, and it stands before the path because ffmpeg
// applies output options to the file that follows them. With -g 25 a clip of 25 frames a second
// has a key frame at least once a second. Returns false when ffmpeg fails.
bool makeClip(const std::string& filterGraph, const std::string& path,
              const std::string& extra = {}) {
    const std::string command = "ffmpeg -v error -y -filter_complex " +
                                test::shellQuoted(filterGraph) +
                                " -c:v libx264 -pix_fmt yuv420p -g 25 " + extra + " " +
                                test::shellQuoted(path) + " </dev/null";
    // Standard input comes from /dev/null because ffmpeg otherwise reads keys from the terminal
    // the tests run in.
    return std::system(command.c_str()) == 0;
}

// A tag of the Exif IFD of a JPEG file, as libexif reads it; empty when it is not there.
std::string exifText(const fs::path& jpeg, ExifTag tag) {
    ExifData* data = exif_data_new_from_file(jpeg.c_str());
    if (!data) return {};
    std::string text;
    // The entry belongs to `data`, so its value is copied into `text` before the unref below frees
    // both.
    if (ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag)) {
        char value[64];
        exif_entry_get_value(e, value, sizeof value);
        text = value;
    }
    exif_data_unref(data);
    return text;
}

// The folder holds three good videos, one unreadable one, a subfolder and a text file. Only the
// first four count as videos, which the "1 of 4" in the summary confirms. c.MOV checks that an
// upper-case extension is accepted too.
TEST(BatchExtract, SeveralVideosWithOneBadFileAndTheSameFilesWithOneOrTwoJobs) {
    kv::test::TempDir in, one, two;
    const std::string clip = kv::test::fixture("clip25.mp4");
    for (const char* name : {"a.mp4", "b.mp4", "c.MOV"})
        fs::copy_file(clip, in.path() / name);
    {
        // The inner block closes the stream, so all 5000 bytes are on disk before the extractor
        // runs.
        std::ofstream bad(in.file("broken.mp4"), std::ios::binary);
        // A fixed byte pattern (11, 48, 85, ...) makes the file the same on every run, unlike
        // random data.
        for (int i = 0; i < 5000; ++i)
            bad.put(static_cast<char>(i * 37 + 11));
    }
    fs::create_directory(in.path() / "not-a-video.txt.d");
    std::ofstream(in.file("notes.txt")) << "not a video";

    const std::vector<std::string> common = {"--quiet", "--ips", "2", "--end", "2"};
    // Both runs differ only in the job count and the output folder, so a difference between their
    // pictures can come only from running in parallel.
    auto args = [&](const char* jobs, const fs::path& out) {
        std::vector<std::string> a = common;
        a.insert(a.end(), {"--jobs", jobs, in.path().string(), out.string()});
        return a;
    };
    const test::ShellRun r1 = extract(args("1", one.path()));
    const test::ShellRun r2 = extract(args("2", two.path()));
    // The unreadable video decides the status; the others are written in full.
    EXPECT_EQ(r1.status, 2);
    EXPECT_EQ(r2.status, 2);
    const auto files1 = contents(one.path() / "OutputPics");
    const auto files2 = contents(two.path() / "OutputPics");
    // 0, 0.5, 1, 1.5 and 2 s of each: the range's end lies inside the 4 s video and counts.
    std::set<std::string> expected;
    // Numbers start at 0 for each video, and five pictures need one digit, giving a0.jpg to a4.jpg
    // and the same for b and c.
    for (const char* base : {"a", "b", "c"})
        for (int k = 0; k < 5; ++k)
            expected.insert(std::string(base) + std::to_string(k) + ".jpg");
    EXPECT_EQ(names(one.path() / "OutputPics"), expected);
    EXPECT_EQ(names(two.path() / "OutputPics"), expected);
    // The count check comes first because at() throws for a name that the second run did not
    // write.
    for (const auto& [name, data] : files1)
        EXPECT_TRUE(files2.count(name) && files2.at(name) == data)
            << name << ": --jobs 2 wrote another file than --jobs 1";

    // The summary names the failed video and why.
    const std::string err =
        test::runShell(test::extractorCommand({"--overwrite", "replace", "--jobs", "2",
                                               in.path().string(), one.path().string()}) +
                       " 2>&1 >/dev/null")
            .output;
    // The order of the redirections matters: standard error is first sent to where standard output
    // goes, then standard output is dropped, so `err` holds messages only. That run needs
    // --overwrite replace because the first run already filled the same folder.
    EXPECT_NE(err.find("1 of 4 videos failed"), std::string::npos) << err;
    EXPECT_NE(err.find("broken.mp4: cannot read it as a video"), std::string::npos) << err;
}

// The exit status is the worst of the videos' whichever order they come in: an unreadable
// video (2) outranks one with missing pictures (1).
TEST(BatchExtract, TheStatusIsTheWorstOfTheVideos) {
    const std::string good = kv::test::fixture("clip25.mp4"),
                      unreadable = kv::test::fixture("random.mp4"),
                      missing = kv::test::fixture("cutshort.mp4"); // its index says 10 s
    struct Case {
        const char* what;
        std::string first, second;
        int status;
    };
    const Case cases[] = {
        {"the worse failure first", unreadable, missing, 2},
        {"the worse failure last", missing, unreadable, 2},
        {"missing pictures after a good video", good, missing, 1},
        {"both good", good, good, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New folders for each case keep one case's pictures from meeting the next. The names a
        // and b give the two videos their order, and a single job keeps them from overlapping.
        kv::test::TempDir in, out;
        fs::copy_file(c.first, in.path() / "a.mp4");
        fs::copy_file(c.second, in.path() / "b.mp4");
        const test::ShellRun r = extract(
            {"--quiet", "--ips", "1", "--jobs", "1", in.path().string(), out.path().string()});
        EXPECT_EQ(r.status, c.status) << r.output;
    }
}

// What each --overwrite policy does with pictures already there: skip and fail leave every
// byte as it was (fail says so in its status), replace writes the pictures again.
TEST(BatchExtract, EachOverwritePolicyLeavesTheFilesItShould) {
    const std::string clip = kv::test::fixture("clip25.mp4");
    struct Case {
        const char* policy;
        int status;
        bool replaced;
    };
    const Case cases[] = {
        {"skip", 0, false},
        {"fail", 3, false},
        {"replace", 0, true},
    };
    // A run into an empty folder supplies the reference pictures. The assertions stop the test
    // here if it fails, since each case below builds on these names and bytes.
    kv::test::TempDir fresh;
    ASSERT_EQ(extract({"--quiet", "--ips", "2", "--end", "1", clip, fresh.path().string()}).status,
              0);
    const auto written = contents(fresh.path() / "OutputPics");
    // Two pictures a second up to and including 1 s: at 0, 0.5 and 1 s.
    ASSERT_EQ(written.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        kv::test::TempDir out;
        fs::create_directory(out.path() / "OutputPics");
        // Each expected picture name is taken beforehand by a short text that no picture could
        // equal, so a kept file and a rewritten one are easy to tell apart.
        for (const auto& [name, data] : written)
            std::ofstream(out.path() / "OutputPics" / name, std::ios::binary) << "earlier " << name;
        const auto before = contents(out.path() / "OutputPics");
        const test::ShellRun r = extract({"--quiet", "--ips", "2", "--end", "1", "--overwrite",
                                          c.policy, clip, out.path().string()});
        EXPECT_EQ(r.status, c.status) << r.output;
        // Comparing the whole maps also catches a file that was added or removed. For replace it
        // relies on two runs with the same options writing identical bytes.
        EXPECT_EQ(contents(out.path() / "OutputPics"), c.replaced ? written : before);
    }
}

// Each case must end with status 2 and without an OutputPics folder. `out` is shared by the cases,
// which works because none of them may leave anything in it.
TEST(BatchExtract, InputsThatCannotRunAreRefusedBeforeAnythingIsWritten) {
    kv::test::TempDir in, out;
    const std::string clip = kv::test::fixture("clip25.mp4");
    fs::create_directory(in.path() / "x");
    fs::create_directory(in.path() / "empty");
    // The two copies differ in folder and extension but share the base name clip, so both would
    // want picture names such as clip0.jpg.
    fs::copy_file(clip, in.path() / "x" / "clip.mp4");
    fs::copy_file(clip, in.path() / "clip.mkv");
    struct Case {
        const char* name;
        // In the "missing input" case a good video comes first, so the test shows that the inputs
        // are checked as a whole before the first one is extracted.
        std::vector<std::string> inputs;
    } cases[] = {
        {"same base name", {in.file("clip.mkv"), in.file("x/clip.mp4")}},
        {"same base name through a folder", {in.file("x"), in.file("clip.mkv")}},
        {"missing input", {clip, in.file("nothing.mp4")}},
        {"folder without videos", {in.file("empty")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.push_back(out.path().string());
        EXPECT_EQ(extract(args).status, 2);
        EXPECT_FALSE(fs::exists(out.path() / "OutputPics"));
    }
}

// Runs the extractor in `folder` with `args`; output holds standard output and error.
test::ShellRun extractIn(const fs::path& folder, const std::vector<std::string>& args) {
    // Changing the folder lets a test pass a bare name such as -x.mp4; a full path would start
    // with a slash and never look like an option. With && the extractor does not run if the cd
    // fails.
    return test::runShell("cd " + test::shellQuoted(folder.string()) + " && " +
                          test::extractorCommand(args) + " 2>&1");
}

TEST(BatchExtract, DoubleDashEndsTheOptionsAndVersionPrintsTheVersion) {
    kv::test::TempDir work;
    fs::copy_file(kv::test::fixture("clip25.mp4"), work.path() / "-x.mp4");
    fs::create_directory(work.path() / "out");
    // KESTROVA_VERSION is a string literal that the compiler joins to its neighbours. The string
    // must outlive `cases`, which keep pointers into it.
    const std::string version = "kestrova-extract (Kestrova) " KESTROVA_VERSION "\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* output;  // expected at the start of the output; nullptr: anything
        const char* picture; // written into out/OutputPics/; nullptr: nothing written
    } cases[] = {
        {"a video named like an option",
         {"--quiet", "--end", "1", "-x.mp4", "out"},
         2,
         "kestrova-extract: unknown option -x.mp4",
         nullptr},
        {"the same after --", {"--quiet", "--end", "1", "--", "-x.mp4", "out"}, 0, "", "-x0.jpg"},
        {"--version", {"--version"}, 0, version.c_str(), nullptr},
        {"--version after checked options",
         {"--ips", "2", "--version", "-x.mp4"},
         0,
         version.c_str(),
         nullptr},
        {"an option before --version is still checked",
         {"--ips", "0", "--version"},
         2,
         "kestrova-extract: bad --ips",
         nullptr},
        {"--version after -- is a file",
         {"--quiet", "--", "--version", "out"},
         2,
         "kestrova-extract: no such file or folder '--version'",
         nullptr},
        {"--help after -- is a file",
         {"--quiet", "--", "-x.mp4", "--help"},
         2,
         "kestrova-extract: no folder '--help'",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case writes -x0.jpg, so the folder is removed before each case; otherwise the
        // checks that nothing was written would see that picture. Removing a folder that is not
        // there is no error.
        fs::remove_all(work.path() / "out" / "OutputPics");
        const test::ShellRun r = extractIn(work.path(), c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test. An empty expected text matches whatever was printed.
        EXPECT_EQ(r.output.rfind(c.output, 0), 0u) << r.output;
        const fs::path pics = work.path() / "out" / "OutputPics";
        if (c.picture) {
            EXPECT_TRUE(fs::exists(pics / c.picture)) << r.output;
        } else {
            EXPECT_FALSE(fs::exists(pics));
        }
    }
    // The version's second line names the copyright holder, as GNU tools do.
    const test::ShellRun v = extractIn(work.path(), {"--version"});
    // The newline in the pattern demands that the word begins a line. The table above compares
    // only the start of the output and would not notice the second line missing.
    EXPECT_NE(v.output.find("\nCopyright"), std::string::npos) << v.output;
    // --help tells of both.
    const std::string help = extractIn(work.path(), {"--help"}).output;
    EXPECT_NE(help.find("[--] VIDEO..."), std::string::npos);
    EXPECT_NE(help.find("\n  --version"), std::string::npos);
}

TEST(BatchExtract, AnOutputFolderThatCannotTakeOutputPicsSaysWhy) {
    kv::test::TempDir out;
    // Declared outside the block so that the result outlives `readOnly`, which is needed only
    // while the extractor runs.
    test::ShellRun r;
    {
        test::ReadOnlyFolder readOnly(out.path());
        // GTEST_SKIP returns from the test, so a system where the folder cannot be made read-only
        // reports a skip and not a failure.
        if (!readOnly.made()) GTEST_SKIP() << "no read-only folder: " << readOnly.reason();
        r = test::runShell(
            test::extractorCommand(
                {"--quiet", "--end", "1", kv::test::fixture("clip25.mp4"), out.path().string()}) +
            " 2>&1");
    }
    EXPECT_EQ(r.status, 1) << r.output;
    // As root the folder is a read-only mount; otherwise its mode forbids writing.
    const std::string why = std::strerror(::geteuid() == 0 ? EROFS : EACCES);
    EXPECT_NE(r.output.find("cannot create '" + out.path().string() + "/OutputPics/': " + why),
              std::string::npos)
        << r.output;
    // The text for a missing file must not appear: it would mean that a later step, failing
    // because OutputPics was never created, had been reported in place of the real reason.
    EXPECT_EQ(r.output.find(std::strerror(ENOENT)), std::string::npos) << r.output;
}

// Standard output must hold one JSON object per line: the pictures first, then the clip, then the
// summary. The test reads it as plain text, so it also fixes the order of the keys it looks for.
TEST(BatchExtract, JsonNamesEveryWrittenPictureAndEndsWithASummary) {
    kv::test::TempDir out;
    const test::ShellRun r =
        extract({"--quiet", "--json", "--ips", "2", "--start", "1", "--end", "2.5", "--format",
                 "png", "--size", "160x120", kv::test::fixture("clip25.mp4"), out.path().string()});
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines;
    // Cuts the output at its newlines: "a\nb\n" gives "a" and "b". Text after the last newline is
    // not counted, so an unfinished last line shows up as a wrong line count.
    for (size_t at = 0, nl; (nl = r.output.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.output.substr(at, nl - at));
    // Four pictures (1, 1.5, 2 and 2.5 s: the range's end is inside it), the clip's facts
    // with the stream the pictures came from, and the summary.
    ASSERT_EQ(lines.size(), 6u) << r.output;
    const fs::path pics = out.path() / "OutputPics";
    // At 25 frames a second the frames are 0.04 s apart. 1.5 s falls at 37.5 frames, so frame 38
    // at 1.52 s is taken, and 2.5 s likewise gives frame 63 at 2.52 s. That frame lies past --end,
    // but the time asked for does not, so it counts.
    const char* times[] = {"1.000000", "1.520000", "2.000000", "2.520000"};
    std::set<std::string> seen;
    for (size_t k = 0; k < 4; ++k) {
        const std::string& line = lines[k];
        // The 8 is the length of the searched key with its colon and opening quote, so `p` is the
        // first character of the path, which runs up to the next quote.
        const size_t p = line.find("\"path\":\"") + 8;
        const std::string path = line.substr(p, line.find('"', p) - p);
        EXPECT_TRUE(fs::exists(path)) << line;
        seen.insert(fs::path(path).filename().string());
        EXPECT_NE(line.find("\"width\":160,\"height\":120"), std::string::npos) << line;
        // The pictures are written in order; each is the first frame at or after its time.
        EXPECT_NE(line.find(std::string("\"time\":") + times[k]), std::string::npos) << line;
    }
    // Equality works both ways: the four lines name four different files, and no file in the
    // folder goes unreported.
    EXPECT_EQ(seen, names(pics));
    // The clip line gives the facts of the source, so its size is 320 by 240 although the pictures
    // were scaled to 160 by 120.
    EXPECT_EQ(lines[4].rfind("{\"clip\":{\"video\":", 0), 0u) << lines[4];
    for (const char* fact : {"\"stream\":0", "\"codec\":\"h264\"", "\"width\":320",
                             "\"height\":240", "\"duration\":4.000000"})
        EXPECT_NE(lines[4].find(fact), std::string::npos) << fact;
    EXPECT_EQ(lines[5].rfind("{\"summary\":{\"videos\":1,\"pictures\":4,\"failed\":[]", 0), 0u)
        << lines[5];
}

TEST(BatchExtract, NamesAndExifTimesComeFromThePicturesTimes) {
    kv::test::TempDir work, plain, timed;
    // MP4 keeps the creation time in whole seconds.
    const std::string stamped = work.file("stamped.mp4");
    // The creation time is one second before midnight on a leap day, so the picture at 1 s must
    // carry over into the next day, month and all: 1 March 2024.
    ASSERT_TRUE(makeClip("testsrc2=s=160x120:r=25:d=3", stamped,
                         "-metadata creation_time=2024-02-29T23:59:59Z"));
    const std::string unstamped = work.file("unstamped.mp4");
    // -map_metadata -1 keeps metadata from being copied, which leaves this clip without a creation
    // time.
    ASSERT_TRUE(makeClip("testsrc2=s=160x120:r=25:d=3", unstamped, "-map_metadata -1"));

    ASSERT_EQ(extract({"--quiet", "--ips", "2", "--end", "1.5", stamped, unstamped,
                       plain.path().string()})
                  .status,
              0);
    ASSERT_EQ(extract({"--quiet", "--ips", "2", "--end", "1.5", "--name-time", "--exif-time",
                       stamped, unstamped, timed.path().string()})
                  .status,
              0);
    // The two runs take the same pictures and differ only in the time options, so counter k in `a`
    // and the k-th time in `b` stand for the same frame.
    const fs::path a = plain.path() / "OutputPics", b = timed.path() / "OutputPics";
    // Without the options nothing carries a time.
    for (const auto& [name, data] : contents(a))
        EXPECT_EQ(exifText(a / name, EXIF_TAG_DATE_TIME_ORIGINAL), "") << name;
    // Pictures within one second differ by their fraction; the times are UTC.
    struct Case {
        // One row pairs the names of the same picture in both runs. The second picture is asked
        // for at 0.5 s but shows the frame at 0.52 s, and both its name and its sub-second tag
        // must follow the frame: 520.
        const char* plainName;
        const char* timedName;
        const char* dateTime; // "" : the picture is the plain run's, byte for byte
        const char* subSecond;
    } cases[] = {
        {"stamped0.jpg", "stamped_00-00-00.000.jpg", "2024:02:29 23:59:59", "000"},
        {"stamped1.jpg", "stamped_00-00-00.520.jpg", "2024:02:29 23:59:59", "520"},
        {"stamped2.jpg", "stamped_00-00-01.000.jpg", "2024:03:01 00:00:00", "000"},
        {"unstamped0.jpg", "unstamped_00-00-00.000.jpg", "", ""},
        {"unstamped2.jpg", "unstamped_00-00-01.000.jpg", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timedName);
        ASSERT_TRUE(fs::exists(b / c.timedName));
        const fs::path timedPicture = b / c.timedName;
        EXPECT_EQ(exifText(timedPicture, EXIF_TAG_DATE_TIME_ORIGINAL), c.dateTime);
        EXPECT_EQ(exifText(timedPicture, EXIF_TAG_SUB_SEC_TIME_ORIGINAL), c.subSecond);
        // The dereference looks at the first character, so it is false for the empty text of an
        // unstamped video, where the offset tag must be absent too.
        EXPECT_EQ(exifText(timedPicture, EXIF_TAG_OFFSET_TIME_ORIGINAL),
                  *c.dateTime ? "+00:00" : "");
        if (!*c.dateTime) {
            // Without a creation time --exif-time has nothing to write, and the picture must stay
            // identical to the plain one.
            EXPECT_EQ(readAll(a / c.plainName), readAll(b / c.timedName));
        }
    }
    EXPECT_EQ(names(b).size(), 8u); // 0, 0.5, 1 and 1.5 s of each video
}

// The cuts lie at 1, 2 and 3 s, and the names made by --name-time show which of them were found.
// The start of the clip counts as a scene as well.
TEST(BatchExtract, ScenesFindTheCutsAndIgnoreTheNoiseBetweenThem) {
    kv::test::TempDir work;
    const std::string clip = work.file("slides.mp4");
    // Four "slides" of one second each, with strong grain changing every frame.
    ASSERT_TRUE(makeClip("color=c=0x204060:s=320x240:r=25:d=1[a];"
                         "color=c=0xc8c8c8:s=320x240:r=25:d=1[b];"
                         "smptebars=s=320x240:r=25:d=1[c];"
                         "color=c=0x703030:s=320x240:r=25:d=1[d];"
                         "[a][b][c][d]concat=n=4,noise=alls=30:allf=t+u",
                         clip));
    // With --ips 0.5 scenes must be at least 1 / 0.5 = 2 s apart: 0 is kept, 1 is too close, 2 is
    // kept and 3 is too close again. With the threshold at 0.9 no cut qualifies and only the first
    // picture remains.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::set<std::string> files;
    } cases[] = {
        {"every cut",
         {"--scenes", "0.05"},
         {"slides_00-00-00.000.jpg", "slides_00-00-01.000.jpg", "slides_00-00-02.000.jpg",
          "slides_00-00-03.000.jpg"}},
        {"at most one per two seconds",
         {"--scenes", "0.05", "--ips", "0.5"},
         {"slides_00-00-00.000.jpg", "slides_00-00-02.000.jpg"}},
        {"a threshold above every cut", {"--scenes", "0.9"}, {"slides_00-00-00.000.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::test::TempDir out;
        std::vector<std::string> args = {"--quiet", "--name-time"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {clip, out.path().string()});
        EXPECT_EQ(extract(args).status, 0);
        EXPECT_EQ(names(out.path() / "OutputPics"), c.files);
    }
    // Counter names number the scenes one after another; the scenes are found before any
    // picture is written, so the names have as many digits as the scenes need, as for
    // any other run of four pictures.
    kv::test::TempDir counted;
    EXPECT_EQ(extract({"--quiet", "--scenes", "0.05", clip, counted.path().string()}).status, 0);
    EXPECT_EQ(names(counted.path() / "OutputPics"),
              (std::set<std::string>{"slides0.jpg", "slides1.jpg", "slides2.jpg", "slides3.jpg"}));
}

TEST(BatchExtract, TimeTexts) {
    // Times are rounded to the millisecond and the carry reaches the seconds: 1,999,600 us becomes
    // 2.000 s. 3,723,004,400 us is 1 h, 2 min and 3.0044 s, which rounds down to .004. Negative
    // times show as zero, and hours grow past two digits.
    struct {
        int64_t us;
        const char* text;
    } names[] = {{0, "00-00-00.000"},
                 {-5, "00-00-00.000"},
                 {1'999'600, "00-00-02.000"},
                 {3'723'004'400, "01-02-03.004"},
                 {360'000'000'000, "100-00-00.000"}};
    for (const auto& c : names)
        EXPECT_EQ(PictureTimeText(c.us), c.text) << c.us;

    // Accepted texts give microseconds since 1970 in UTC. An offset is subtracted, so 01:59:58.5
    // at +02:00 is 23:59:58.5 of the day before. A date that does not exist, such as 29 February
    // 2023 or month 13, gives no value.
    struct {
        const char* text;
        std::optional<int64_t> us;
    } parsed[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T23:59:58.500000Z", 1709251198'500000},
        {"2024-02-29 23:59:58", 1709251198'000000},
        {"2024-03-01T01:59:58.5+02:00", 1709251198'500000},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : parsed)
        EXPECT_EQ(ParseCreationTime(c.text), c.us) << c.text;

    // Unlike the times in file names, these are cut off and not rounded: 58.999999 s stays 58, or
    // 58.999 with milliseconds.
    EXPECT_EQ(ExifDateTimeText(1709251198'999999), "2024:02:29 23:59:58");
    // Times before 1970 round down, not towards zero: one microsecond before the epoch belongs to
    // the last second of 1969.
    EXPECT_EQ(ExifDateTimeText(-1), "1969:12:31 23:59:59");
    EXPECT_EQ(ExifTimeStampText(1709251198'999999), "2024:02:29 23:59:58.999");
    EXPECT_EQ(ExifTimeStampText(1709251199'000000), "2024:02:29 23:59:59.000");
    EXPECT_EQ(ExifTimeStampText(-1), "1969:12:31 23:59:59.999");
    // Year 1 begins at -62,135,596,800 s, so this time lies about two years before it and gives an
    // empty text.
    EXPECT_EQ(ExifTimeStampText(-62'200'000'000'000'000), "");
    // Only the last extension is dropped, so the dot inside my.clip survives; 61.25 s becomes
    // 00-01-01.250.
    EXPECT_EQ(BuildOutputNameAtTime("/out", "/v/my.clip.mp4", 61'250'000, PictureFormat::Png),
              "/out/OutputPics/my.clip_00-01-01.250.png");
}

TEST(BatchExtract, RunEachRunsEveryIndexOnce) {
    // One job, a few jobs, and a count that does not divide the seven indexes evenly.
    for (int jobs : {1, 2, 5}) {
        // The counters are atomic because several jobs may add to them at once. They are read
        // straight after the call, so RunEach must not return before all the work is done.
        std::vector<std::atomic<int>> runs(7);
        RunEach(runs.size(), jobs, [&](size_t i) { ++runs[i]; });
        for (auto& r : runs)
            EXPECT_EQ(r.load(), 1) << jobs;
    }
    // Half of the argument, but at least 1, so that 1 / 2 = 0 still gives one job.
    EXPECT_EQ(DefaultJobCount(1), 1);
    EXPECT_EQ(DefaultJobCount(2), 1);
    EXPECT_EQ(DefaultJobCount(8), 4);
    // The first argument is shared among the jobs in the second: 8 / 2 gives 4, while 2 / 4 would
    // be 0 and is raised to 1.
    EXPECT_EQ(DecodeThreadsPerJob(2, 2), 1);
    EXPECT_EQ(DecodeThreadsPerJob(2, 4), 1);
    EXPECT_EQ(DecodeThreadsPerJob(8, 2), 4);
}

} // namespace
