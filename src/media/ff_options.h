// The option strings of the transcoding engine: words split like a command line, then read
// with the meanings the ffmpeg command-line tool gives them. Only the options the engine
// carries out are known; any other option, a missing argument or an invalid value is an
// error whose text says which (the tool's own wording).
//
// Values are checked here with FFmpeg's own parsers (time, frame size, frame rate, pixel
// format, encoder name), so an option string that parses is one the engine can run.
// Needs the FFmpeg libraries loaded. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Splits an option string into words: white space separates words; a double quote starts
// or ends a quoted part in which white space is kept, and inside which \" stands for a
// quote and \\ for a backslash. A backslash outside quotes is an ordinary character.
std::vector<std::string> SplitCommandLine(std::string_view text);

// The word that SplitCommandLine gives back as `value`, unchanged, whatever it holds:
// the value itself when it is a plain word, else the value in quotes with its quotes
// and backslashes escaped.
std::string QuoteWord(std::string_view value);

// What the input options say (AddTask).
struct InputSettings {
    int64_t startUs = -1;    // -ss: seek to this time before decoding; -1 none
    int64_t durationUs = -1; // -t: read this much of the input; -1 none
    int64_t stopUs = -1;     // -to: read up to this input time; -1 none
    std::string format;      // -f: the demuxer to use instead of probing
};

// What the output options say (SetOutput).
struct OutputSettings {
    int64_t startUs = -1;    // -ss: drop output before this time; -1 none
    int64_t durationUs = -1; // -t: stop after this much output; -1 none
    int64_t stopUs = -1;     // -to: stop at this output time; -1 none
    int rateNum = 0;         // -r: output frame rate rateNum/rateDen; 0 none
    int rateDen = 1;
    int width = 0; // -s: output frame size; 0 none
    int height = 0;
    std::string format;     // -f: the muxer; empty guesses it from the file name
    bool noAudio = false;   // -an
    bool noVideo = false;   // -vn
    std::string videoCodec; // -c:v / -vcodec: an encoder name or "copy"; empty default
    int pixelFormat = -1;   // -pix_fmt: an AVPixelFormat; -1 the encoder's choice
    std::string filters;    // -vf: a filter chain run before the size and format filters
    int64_t maxFrames = -1; // -frames:v: stop after this many frames; -1 none
    int64_t bitRate = -1;   // -b:v: bits per second; -1 the encoder's default
    double quality = -1;    // -q:v: fixed quality scale; <0 none

    // The output duration limit that -t and -to give together (-t wins), -1 none.
    int64_t limitUs() const;
};

// Parses input options into settings. Errors are appended to errors, one text each.
// With haltOnInvalid an error makes the result false; without it the offending option is
// skipped (logged) and parsing goes on.
bool ParseInputOptions(std::string_view text, InputSettings& settings,
                       std::vector<std::string>& errors, bool haltOnInvalid = true);

// Parses output options likewise.
bool ParseOutputOptions(std::string_view text, OutputSettings& settings,
                        std::vector<std::string>& errors, bool haltOnInvalid = true);

} // namespace kv
