// kestrova-extract's command line: its options (declared once, for the parser and --help),
// the checks of what goes together, and what the run is to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/ff_deinterlace.h"
#include "output/batch_run.h"
#include "output/contact_sheet.h"
#include "output/extraction_job.h"
#include "output/seek_previews.h"

namespace kv::extract {

// Prints "kestrova-extract: <message> (try --help)" and ends the program with status 2.
[[noreturn]] void usageError(const std::string& message);

// Everything the command line sets.
struct CommandLine {
    JobSettings settings;
    std::string startText, endText, sizeText;
    double rate = 1.0;
    std::string ipsText = "1";
    bool ipsGiven = false;
    ExistingFiles overwrite = ExistingFiles::Fail;
    bool quiet = false;
    int jobs = 0; // 0: DefaultJobCount
    DeinterlaceMode deinterlace = DeinterlaceMode::Auto;
    bool json = false;
    bool exifTime = false;
    std::optional<int> streamIndex;
    double sceneThreshold = -1; // below 0: no scene detection
    bool sharpest = false;
    double dedupeThreshold = -1;    // below 0: repeated pictures are kept
    std::optional<SheetGrid> sheet; // a contact sheet instead of single pictures
    int sheetWidth = kDefaultSheetWidth;
    bool sheetWidthGiven = false;
    std::vector<std::string> notWithSheet; // given options that a contact sheet does not use
    // Seek previews: a WebVTT track over sprite sheets, a BIF index (intervals in ms).
    std::optional<int64_t> vttIntervalMs, bifIntervalMs;
    int tileWidth = 0; // 0: the kind's default
    std::optional<SheetGrid> tileGrid;
    bool fast = false;
    std::vector<std::string> positional;
};

// What the checked command line asks the run to do.
struct RunChoices {
    std::vector<std::string> inputs; // videos and folders of videos
    std::optional<int64_t> startUs, endUs;
    bool encoderPath = false; // the animated GIF by the transcoding engine
    bool scenes = false;
    bool previews = false;
};

// Reads the arguments; --help and --version print their text and end the program at once
// (so options before them have been checked). "--" ends the options: every argument after
// it is a file, also one that begins with a dash.
CommandLine ParseCommandLine(int argc, char** argv);

// Checks the options against one another, sets the output folder and the size, and says
// what the run does; a bad combination ends the program through usageError.
RunChoices CheckCommandLine(CommandLine& cl);

} // namespace kv::extract
