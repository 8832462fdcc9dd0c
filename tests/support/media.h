// Media fixtures made by ffmpeg (or another shell command) at test time, once per
// build tree: later runs and test processes running at the same time share them.
#ifndef SUPPORT_MEDIA_H
#define SUPPORT_MEDIA_H

#include <string>

// The absolute path of the media file `name`, made by the shell command (in which
// "{out}" stands for the file to write) when it does not exist yet. Empty, with a
// test failure, when the command fails.
std::string MediaFile(const std::string &name, const std::string &command);

// Runs ffmpeg with the arguments (quiet, never asking); "{out}" as above.
std::string FfmpegMedia(const std::string &name, const std::string &arguments);

// A shell command's standard output (empty when it fails to start).
std::string CommandOutput(const std::string &command);

#endif
