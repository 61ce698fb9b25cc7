// Where the job writes each picture, and what it does when that file already exists. The
// question itself is asked by the caller (the UI shows the confirmation dialog; tests and
// headless runs answer in code), so the decisions here stay free of any window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "output/format_options.h"

namespace kv {

// The folder the pictures go to: `outputFolder` + "OutputPics/". A folder without a
// trailing '/' gets one first.
std::string OutputPicsDirectory(const std::string& outputFolder);

// Makes sure OutputPicsDirectory(outputFolder) is a folder, creating it when missing.
// Another job (a second video of a batch run) may create it at the same moment: a folder
// that exists afterwards is as good as one made here. Returns "" when the folder is there,
// else why not: the creation's own error (a read-only file system, say) or "not a folder".
std::string CreateOutputPicsDirectory(const std::string& outputFolder);

// The full path of picture `pictureNumber` (0-based) of a job that writes
// `outputFrameCount` pictures of the video at `videoPath` in `format`:
// OutputPicsDirectory(outputFolder) + base + number + "." + extension, where base is the
// video's file name without its last extension (my.clip.avi gives my.clip; a name without
// '.' stays whole) and number is zero-padded to the digit count of `outputFrameCount`
// (10 pictures: 00 ... 09). The animated GIF has one name for every picture:
// directory + base + ".gif".
std::string BuildOutputName(const std::string& outputFolder, const std::string& videoPath,
                            int32_t pictureNumber, int32_t outputFrameCount, PictureFormat format);

// The answer to "this file already exists, replace it?", as the confirmation dialog's
// answer record gives it. All false is No (also the dialog's title-bar close).
struct OverwriteReply {
    bool Yes = false;       // OK or Yes to all
    bool YesToAll = false;  // Yes to all
    bool Cancelled = false; // Cancel
};

// What the job does with the current picture.
enum class OverwriteDecision {
    Write,   // take and write the picture
    Skip,    // take no picture, go on with the next one
    EndLoop, // leave the picture loop
};

// The overwrite memory of one job; a new job starts from a fresh value.
struct OverwriteState {
    // No more questions in this job: set by Yes to all, and by OK in the animated GIF.
    bool YesToAll = false;
    // Existing files whose replacement was declined (No or Cancel).
    int32_t DeclinedCount = 0;
    // The question was answered with Cancel.
    bool CancelAnswered = false;
};

// Asks the user about the existing file at `path`; returns the answer.
using AskOverwriteFn = std::function<OverwriteReply(const std::string& path)>;

// Decides whether the picture for `path` may be written. Writes when nothing exists at
// `path` or `state.YesToAll` is set; otherwise asks through `ask` and acts on the answer:
//   OK          write (animated GIF: also set YesToAll, so the file is asked about once)
//   Yes to all  write; set YesToAll
//   No          DeclinedCount + 1; skip this picture (animated GIF: end the loop)
//   Cancel      DeclinedCount + 1; end the loop
OverwriteDecision ConfirmOverwrite(const std::string& path, PictureFormat format,
                                   OverwriteState& state, const AskOverwriteFn& ask);

// What the job does after its picture loop (when it was not cancelled), given the format,
// the path the last pass built (empty when none), the number of passes that ran to their
// end and the overwrite memory.
struct JobClosing {
    // Assemble and write the animated GIF: the format is the animated GIF, a path was built
    // and no file was declined, so an existing GIF is never replaced against an answer.
    bool writeAnimatedGif = false;
    // Ask "Task has been finished ..." : more passes ran to their end than files were
    // declined, and the animated GIF's question was not answered with Cancel.
    bool offerFinishPrompt = false;
};
JobClosing DecideJobClosing(PictureFormat format, const std::string& lastPath, int32_t passesDone,
                            const OverwriteState& state);

} // namespace kv
