// Running the outside tools (ffmpeg, ffprobe, mediainfo, GStreamer) from the
// native checks, and a scratch folder for their files. POSIX only.
#pragma once

#include <string>

// Runs command through the shell and returns what it printed, standard
// error included.
std::string RunCommand(const std::string& command);

// A fresh folder under /tmp, removed with everything in it at the end.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;
};
