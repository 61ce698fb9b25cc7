// Output file names and the overwrite decisions. See output_naming.h.
#include "output/output_naming.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace kv {

namespace {

// Ends in a slash because BuildOutputName puts the file name straight after it.
constexpr std::string_view kPicsFolder = "OutputPics/";

// Without a slash the whole path is the name; a path that ends in one gives an empty name.
std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The decimal digits of a count's magnitude; "0" has one.
std::string digitsOf(int64_t value) {
    // Callers pass int32_t values, so the negation in 64 bits cannot overflow.
    return std::to_string(value < 0 ? -value : value);
}

// Something (a file, a folder, even a dangling link) already stands at `path`.
bool entryExists(const std::string& path) {
    std::error_code error;
    // symlink_status looks at the link itself rather than its target, which is how a dangling link
    // is found. A status that cannot be read counts as no entry.
    const auto status = std::filesystem::symlink_status(path, error);
    return !error && std::filesystem::exists(status);
}

// The lower-cased extension of the path's file name, with its dot; empty without one.
std::string lowerExtension(const std::string& path) {
    // Searching the bare file name keeps a dot in a folder name from being taken for an extension.
    const std::string name = fileNameOf(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return std::string();
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

std::string OutputPicsDirectory(const std::string& outputFolder) {
    std::string directory = outputFolder;
    // An empty folder gets no slash: the result is then the relative "OutputPics/", not a folder
    // at the root.
    if (!directory.empty() && directory.back() != '/') directory += '/';
    directory += kPicsFolder;
    return directory;
}

std::string CreateOutputPicsDirectory(const std::string& outputFolder) {
    const std::string directory = OutputPicsDirectory(outputFolder);
    std::error_code ec, created;
    // The second is_directory check covers a folder that appeared between the first check and the
    // creation. create_directory makes one level, so a missing outputFolder ends in an error.
    if (std::filesystem::is_directory(directory, ec) ||
        std::filesystem::create_directory(directory, created) ||
        std::filesystem::is_directory(directory, ec))
        return {};
    // An empty return means success, so a failure without an error code still needs some text.
    return created ? created.message() : std::string("not a folder");
}

std::string BuildOutputName(const std::string& outputFolder, const std::string& videoPath,
                            int32_t pictureNumber, int32_t outputFrameCount, PictureFormat format) {
    const std::string directory = OutputPicsDirectory(outputFolder);
    std::string base = fileNameOf(videoPath);
    const size_t dot = base.find_last_of('.');
    // A name whose one dot comes first, such as ".avi", leaves an empty base.
    if (dot != std::string::npos) base.erase(dot);

    if (format == PictureFormat::AnimatedGif) return directory + base + ".gif";

    std::string number = digitsOf(pictureNumber);
    const size_t width = digitsOf(outputFrameCount).size();
    // With 120 pictures the width is 3, so picture 7 becomes "007". A number longer than the width
    // is kept whole.
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return directory + base + number + "." + std::string(pictureFormatExtension(format));
}

OverwriteDecision ConfirmOverwrite(const std::string& path, PictureFormat format,
                                   OverwriteState& state, const AskOverwriteFn& ask) {
    if (state.YesToAll || !entryExists(path)) return OverwriteDecision::Write;

    // An empty `ask` gives a reply with all flags false, which is handled as No.
    const OverwriteReply reply = ask ? ask(path) : OverwriteReply{};
    const bool animated = format == PictureFormat::AnimatedGif;
    if (reply.Cancelled) {
        ++state.DeclinedCount;
        state.CancelAnswered = true;
        return OverwriteDecision::EndLoop;
    }
    // Tested before Yes, because a reply to "Yes to all" may carry both flags and would otherwise
    // count for one file.
    if (reply.YesToAll) {
        state.YesToAll = true;
        return OverwriteDecision::Write;
    }
    if (reply.Yes) {
        // The animated GIF is one file for every pass: one OK covers them all.
        if (animated) state.YesToAll = true;
        return OverwriteDecision::Write;
    }
    ++state.DeclinedCount;
    // For the animated GIF, No ends the loop as Cancel does but leaves CancelAnswered false, and
    // DecideJobClosing tells the two apart by that.
    return animated ? OverwriteDecision::EndLoop : OverwriteDecision::Skip;
}

JobClosing DecideJobClosing(PictureFormat format, const std::string& lastPath, int32_t passesDone,
                            const OverwriteState& state) {
    // An empty lastPath has no extension, so a GIF job that built no path does not count as one
    // here.
    const bool gifJob = format == PictureFormat::AnimatedGif && lowerExtension(lastPath) == ".gif";
    JobClosing closing;
    closing.writeAnimatedGif = gifJob && state.DeclinedCount == 0;
    // Five passes with two declined files offer the prompt; five with five do not.
    closing.offerFinishPrompt =
        !(gifJob && state.CancelAnswered) && passesDone > state.DeclinedCount;
    return closing;
}

} // namespace kv
