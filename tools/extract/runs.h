// What kestrova-extract runs for one video instead of the extraction job: the animated GIF
// by the transcoding engine, a contact sheet, seek previews; and the exit status of a
// video's outcome.
#pragma once

#include <string>

#include "clip/clip_state.h"
#include "media/ff_decoder.h"
#include "options.h"
#include "output/batch_run.h"
#include "output/contact_sheet.h"

namespace kv::extract {

// The animated GIF "Windows 256 Colors": the window hands the range to the transcoding
// engine, and so does this. The engine writes OutputPics/<video file name>.gif; a run that
// is stopped or fails leaves no partial file and an earlier GIF of that name as it was.
// Fills in the outcome's status and reason.
void WriteEncoderGif(const JobSettings& settings, const ClipState& clip, const std::string& ipsText,
                     ExistingFiles overwrite, bool bar, VideoOutcome& out);

// A video's contact sheet, written as BuildSheetName under the overwrite policy in one
// safe write. Fills in the outcome's status and reason.
void WriteSheet(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                const SheetSettings& sheetSettings, SheetTextPainter& painter, VideoOutcome& out);

// The seek previews the command line asks for (--vtt, then --bif), over the whole video.
void WritePreviews(TFFDecoder& decoder, ClipState& clip, const VideoRequest& request,
                   const CommandLine& cl, VideoOutcome& out);

// The exit status that stands for a video's outcome.
int StatusOf(VideoStatus status);

} // namespace kv::extract
