// What the toolbox's sample reading and its decompression session share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "MovieContainer.h"

struct OpenMovieFileRecord {
  movie::MovieContainer container;
  std::mutex readLock;  // one seek-and-read at a time on the file
};

struct MediaRecord {
  std::shared_ptr<OpenMovieFileRecord> file;
  const movie::TrackTable* table;
  uint32_t token;
};

// The media a sample description came from while its movie is alive, else
// null.
MediaRecord* LiveMedia(uint32_t token);
