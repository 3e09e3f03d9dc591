#pragma once

#include "platform/CommandLine.h"

// pixamoor --timelapse YYYY-MM-DD [OUT.mp4]: that day's video from the local archive of the
// settings, into OUT or the timelapse folder, with its progress on standard error. Nothing else
// starts (no window, no web server, no camera, no single-instance lock), so it also runs beside a
// publishing instance. Returns the exit code: 0 with the video made, else 1 with the reason on
// standard error and no file left; a stop signal ends ffmpeg and removes its partial file.
namespace TimelapseCommand {
int run(const CommandLine& commandLine, int& argc, char** argv);
} // namespace TimelapseCommand
