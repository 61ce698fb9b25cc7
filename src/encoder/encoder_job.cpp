// The encoder job's options, start and hook.
#include "encoder/encoder_job.h"

#include <charconv>
#include <filesystem>

#include "output/output_naming.h"

namespace kv {
namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Prints six fixed decimals, then strips the zeros: 10500000 gives "10.500000" and then "10.5";
// 5000000 gives "5.000000", "5." and then "5".
std::string OptionSeconds(int64_t us) {
    // Microseconds have at most six decimals: fixed notation keeps tiny values readable
    // where a general format would switch to an exponent.
    char buf[64];
    const double seconds = static_cast<double>(us) / 1000000.0;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 6);
    std::string text(buf, ec == std::errc() ? end : buf);
    // A failed conversion leaves the text empty, so this test also keeps back() from being called
    // on an empty string.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string DecimalRule(std::string_view optionText) {
    const std::string_view text = trim(optionText);
    const size_t space = text.find(' ');
    // Without a space, substr(0, npos) takes the whole text as the name and the value stays empty.
    const std::string_view name = text.substr(0, space);
    const std::string_view raw =
        space == std::string_view::npos ? std::string_view() : trim(text.substr(space + 1));
    std::string value;
    bool pointSeen = false;
    // With "29.97 fps" the digits stay, the first other character becomes the one point, and the
    // space and letters are dropped: "29.97".
    for (char c : raw) {
        if (c >= '0' && c <= '9') {
            value += c;
        } else if (!pointSeen) {
            value += '.';
            pointSeen = true;
        }
    }
    return std::string(name) + " " + value;
}

void AppendOption(std::string& options, std::string_view name, std::string_view value) {
    // The decimal rule leaves only our name, digits and one point; anything else is
    // passed as one word.
    const std::string raw = std::string(name) + " " + std::string(value);
    if (raw.find("-r") != std::string::npos || raw.find("-t") != std::string::npos)
        options += " " + DecimalRule(raw);
    else
        options += " " + std::string(name) + " " + QuoteWord(value);
}

std::string EncoderOutputFileName(const std::string& outputFolder, const std::string& videoPath) {
    // The parts are joined without a separator, so the directory text must already end with one.
    // clip.mp4 becomes clip.mp4.gif.
    return OutputPicsDirectory(outputFolder) +
           std::filesystem::path(videoPath).filename().string() + ".gif";
}

EncoderJobPlan BuildEncoderJob(const EncoderJobInput& in) {
    EncoderJobPlan plan;
    plan.videoPath = in.videoPath;
    plan.effect = in.effect;
    if (in.rangeStartUs > 0)
        AppendOption(plan.input.Options, "-ss", OptionSeconds(in.rangeStartUs));

    plan.outputFileName = EncoderOutputFileName(in.outputFolder, in.videoPath);

    AppendOption(plan.output.Options, "-r", in.imagesPerSecondText);
    // -t is a length, not an end time: a range from 2000000 to 6500000 gives "-ss 2" on the input
    // and "-t 4.5" here.
    AppendOption(plan.output.Options, "-t", OptionSeconds(in.rangeEndUs - in.rangeStartUs));
    if (in.size.mode != SizeMode::Original)
        AppendOption(plan.output.Options, "-s", in.size.widthText + "x" + in.size.heightText);
    plan.output.VideoInputHook = in.effect != Effect::None;
    plan.output.VideoOutputHook = false;
    plan.output.VideoHookBitsPixel = 32;
    return plan;
}

void EncoderInputHook::operator()(TFFEncoder&, THookInfo& info) const {
    // The Frame variant works in place on the pixels; for Black/White the other variant would
    // replace the picture with a 1-byte palette one.
    if (info.Bitmap) ApplyEffect(*info.Bitmap, effect, EffectVariant::Frame);
    info.Update = true;
    info.StopHook = false;
}

bool StartEncoderJob(TFFEncoder& engine, const EncoderJobPlan& plan, std::string& message,
                     const RunSettings& run) {
    // Tasks of an earlier job must go first, or Start would find them beside the new one.
    engine.ClearTasks();
    TInputOptions input = plan.input;
    const int task = engine.AddTask(plan.videoPath, input);
    if (task < 0) {
        message = "Cannot do convert, Error: " + engine.LastErrMsg();
        return false;
    }
    TOutputOptions output = plan.output;
    if (engine.SetOutput(task, plan.outputFileName, output) < 0) {
        // The error is read before RemoveTask, so that call cannot change the text reported.
        message = "Cannot do convert, Error: " + engine.LastErrMsg();
        engine.RemoveTask(task);
        return false;
    }
    // Both branches set the hooks, so the effect of an earlier job on the same engine cannot carry
    // over into a job without one.
    if (plan.output.VideoInputHook)
        engine.setVideoHooks(EncoderInputHook{plan.effect}, nullptr);
    else
        engine.setVideoHooks(nullptr, nullptr);
    engine.Start(1, run);
    return true;
}

double ProgressRatio(const TProgressInfo& info) {
    // Avoids a division by zero; the progress handlers skip a negative ratio. The result is not
    // capped at 1: 12 of 10 gives 1.2.
    if (info.TotalDuration <= 0) return -1.0;
    return static_cast<double>(info.CurrentDuration) / static_cast<double>(info.TotalDuration);
}

} // namespace kv
