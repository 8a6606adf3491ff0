/*
 * Offers QuickTime-style calls for reading movies on top of MovieContainer. OpenMovieFile parses a
 * file and hands out a reference number, NewMovieFromFile builds a movie with one track and one
 * media per container track, and the media is then asked for times and samples. The sample calls
 * share one path: FindRun picks the samples, InFile checks that they exist, ReadAt fetches them
 * and ReportSamples fills in the results. One lock guards the tables of open files and live media,
 * a separate lock per file guards reading, and the error codes are kept per thread.
 */
#include "MovieToolbox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MovieContainer.h"
#include "MovieToolboxInternal.h"

using movie::MovieContainer;
using movie::TrackKind;
using movie::TrackTable;

struct TrackRecord {
  MovieRecord* movie;
  const TrackTable* table;
  MediaRecord* media;
};

struct MovieRecord {
  std::shared_ptr<OpenMovieFileRecord> file;
  std::vector<std::unique_ptr<MediaRecord>> media;
  std::vector<std::unique_ptr<TrackRecord>> tracks;
};

namespace {

struct HandleRecord {
  char* data;  // first, so that a Handle points at it
  long size;
};

// Open files and live media. Never destroyed: a reader that a static object
// holds may close its movie while the process's statics are torn down.
struct ToolboxTables {
  std::mutex lock;
  std::map<short, std::shared_ptr<OpenMovieFileRecord>> files;
  std::map<uint32_t, MediaRecord*> liveMedia;
  short nextRefNum = 1;
  uint32_t nextMediaToken = 1;
};
ToolboxTables& Tables() {
  static ToolboxTables* tables = new ToolboxTables();
  return *tables;
}
thread_local OSErr gMoviesError = noErr;
thread_local OSErr gMemError = noErr;
std::atomic<long> gVersionForTesting{0};

}  // namespace

// ---- Handles.

Handle NewHandle(long size) {
  if (size < 0) {
    gMemError = paramErr;
    return nullptr;
  }
  auto* record = static_cast<HandleRecord*>(std::malloc(sizeof(HandleRecord)));
  // The extra byte keeps a size of 0 from becoming malloc(0), which may return null and would look
  // like a lack of memory. The recorded size leaves it out.
  char* data = static_cast<char*>(std::malloc(size_t(size) + 1));
  if (!record || !data) {
    std::free(record);
    std::free(data);
    gMemError = memFullErr;
    return nullptr;
  }
  record->data = data;
  record->size = size;
  gMemError = noErr;
  return &record->data;
}

void DisposeHandle(Handle h) {
  if (!h) return;
  auto* record = reinterpret_cast<HandleRecord*>(h);
  std::free(record->data);
  std::free(record);
}

long GetHandleSize(Handle h) { return h ? reinterpret_cast<HandleRecord*>(h)->size : 0; }

OSErr SetHandleSize(Handle h, long size) {
  if (!h || size < 0) return gMemError = paramErr;
  auto* record = reinterpret_cast<HandleRecord*>(h);
  // If this fails, the old block and its size stay valid. If it succeeds the data may have moved,
  // so a pointer taken from *h earlier must be read again; the Handle itself stays the same.
  char* data = static_cast<char*>(std::realloc(record->data, size_t(size) + 1));
  if (!data) return gMemError = memFullErr;
  record->data = data;
  record->size = size;
  return gMemError = noErr;
}

// Blocks never move here, so locking has nothing to do.
void HLock(Handle) {}
void HUnlock(Handle) {}
OSErr MemError() { return gMemError; }

// ---- Start-up and version.

OSErr InitializeQTML(long) { return noErr; }
OSErr EnterMovies() { return noErr; }

OSErr Gestalt(OSType selector, long* response) {
  if (selector != gestaltQuickTime || !response) return paramErr;
  long forced = gVersionForTesting.load();
  *response = forced ? forced : MovieToolboxVersion;
  return noErr;
}

void SetQuickTimeVersionForTesting(long version) { gVersionForTesting = version; }

// ---- Files and movies.

OSErr FSMakeFSSpec(short vRefNum, long dirID, const unsigned char* fileName, FSSpec* spec) {
  if (!fileName || !spec) return paramErr;
  spec->vRefNum = vRefNum;
  spec->parID = dirID;
  std::memcpy(spec->name, fileName, size_t(fileName[0]) + 1);
  return noErr;
}

OSErr OpenMovieFile(const FSSpec* spec, short* resRefNum, int8_t permission) {
  if (!spec || !resRefNum) return paramErr;
  if (permission != fsRdPerm) return paramErr;  // this toolbox only reads
  // The name is a Pascal string with its length in the first byte, and it serves as the whole
  // path, so a path has at most 255 bytes. vRefNum and parID play no part here.
  std::string path(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
  auto file = std::make_shared<OpenMovieFileRecord>();
  std::string error;
  if (!file->container.Open(path.c_str(), &error)) {
    *resRefNum = 0;
    // The result depends on the exact text that MovieContainer::Open reports. If that wording
    // changes without this line, a missing file comes back as badFormat.
    return error == "cannot open the file" ? fnfErr : badFormat;
  }
  ToolboxTables& t = Tables();
  std::lock_guard<std::mutex> hold(t.lock);
  // Takes the next positive number that is not in use. After 32767 the stored next number turns
  // negative in the cast to short, and the loop brings it back to 1.
  short ref = t.nextRefNum;
  while (t.files.count(ref) || ref <= 0) ref = short(ref <= 0 ? 1 : ref + 1);
  t.nextRefNum = short(ref + 1 <= 0 ? 1 : ref + 1);
  t.files[ref] = file;
  *resRefNum = ref;
  return noErr;
}

OSErr CloseMovieFile(short resRefNum) {
  ToolboxTables& t = Tables();
  std::lock_guard<std::mutex> hold(t.lock);
  // Drops only the table's share of the file. A movie made from it holds its own, so the file may
  // be closed here before DisposeMovie.
  return t.files.erase(resRefNum) ? noErr : paramErr;
}

OSErr NewMovieFromFile(Movie* movie, short resRefNum, short*, unsigned char*, short,
                       Boolean* dataRefWasChanged) {
  if (!movie) return gMoviesError = paramErr;
  *movie = nullptr;
  if (dataRefWasChanged) *dataRefWasChanged = 0;
  ToolboxTables& t = Tables();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.files.find(resRefNum);
  if (it == t.files.end()) return gMoviesError = paramErr;
  auto record = std::make_unique<MovieRecord>();
  record->file = it->second;
  for (const TrackTable& table : record->file->container.Tracks()) {
    auto media = std::make_unique<MediaRecord>();
    media->file = record->file;
    // Points into the container's track list, which stays in place while the movie's shared
    // pointer keeps the file record alive.
    media->table = &table;
    media->token = t.nextMediaToken++;
    // Token 0 is skipped when the counter wraps, so it never names a live media.
    if (t.nextMediaToken == 0) t.nextMediaToken = 1;
    t.liveMedia[media->token] = media.get();
    auto track = std::make_unique<TrackRecord>();
    track->movie = record.get();
    track->table = &table;
    track->media = media.get();
    record->media.push_back(std::move(media));
    record->tracks.push_back(std::move(track));
  }
  *movie = record.release();
  return gMoviesError = noErr;
}

void DisposeMovie(Movie movie) {
  if (!movie) return;
  {
    ToolboxTables& t = Tables();
  std::lock_guard<std::mutex> hold(t.lock);
    // The tokens go before the records are deleted, so LiveMedia cannot find a media that is
    // already freed. The delete runs outside the lock, as it may be the last owner and close the
    // file.
    for (auto& media : movie->media) t.liveMedia.erase(media->token);
  }
  delete movie;
}

OSErr GetMoviesError() { return gMoviesError; }

Track GetMovieIndTrackType(Movie movie, long index, OSType characteristic, long flags) {
  if (!movie || index < 1 || !(flags & movieTrackCharacteristic)) return nullptr;
  TrackKind wanted;
  if (characteristic == VisualMediaCharacteristic)
    wanted = TrackKind::Video;
  else if (characteristic == AudioMediaCharacteristic)
    wanted = TrackKind::Sound;
  else
    return nullptr;
  // The index counts from 1 and only among tracks of the wanted kind: with sound, video, sound,
  // index 2 for audio gives the third track.
  long seen = 0;
  for (auto& track : movie->tracks)
    if (track->table->kind == wanted && ++seen == index) return track.get();
  return nullptr;
}

Media GetTrackMedia(Track track) { return track ? track->media : nullptr; }
TimeScale GetMediaTimeScale(Media media) {
  return media ? TimeScale(media->table->timeScale) : 0;
}
TimeValue64 GetMediaDuration64(Media media) {
  return media ? TimeValue64(media->table->duration) : 0;
}

void GetMediaNextInterestingDecodeTime(Media media, short flags, TimeValue64 time, Fixed,
                                       TimeValue64* interestingTime,
                                       TimeValue64* interestingDuration) {
  TimeValue64 found = -1, duration = 0;
  if (media && (flags & nextTimeMediaSample)) {
    const TrackTable& t = *media->table;
    uint32_t s;
    if (t.SampleAtTime(time < 0 ? 0 : time, &s)) {
      // With samples of 100 units, time 150 leads to the sample at 200. Time 100 gives the sample
      // at 100 when nextTimeEdgeOK is set, and the one at 200 otherwise. When nothing follows, the
      // caller gets time -1 and duration 0.
      if (!((flags & nextTimeEdgeOK) && t.DecodeTime(s) == time)) ++s;
      // Skip samples of no duration: they start no new interval.
      while (s < t.SampleCount() && t.Duration(s) == 0) ++s;
      if (s < t.SampleCount()) {
        found = t.DecodeTime(s);
        duration = t.Duration(s);
      }
    }
  }
  if (interestingTime) *interestingTime = found;
  if (interestingDuration) *interestingDuration = duration;
}

// ---- Samples.

MediaRecord* LiveMedia(uint32_t token) {
  ToolboxTables& t = Tables();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.liveMedia.find(token);
  return it == t.liveMedia.end() ? nullptr : it->second;
}

namespace {

void FillDescription(SampleDescriptionHandle h, const MediaRecord* media, uint32_t index) {
  const movie::SampleDescription& d = media->table->descriptions[index];
  long size = long(sizeof(SampleDescription) + d.codecConfig.size());
  // The handle grows to hold the fixed part with the codec configuration right behind it. This
  // must come before *h is read, because resizing can move the block. On failure the description
  // keeps its old content and MemError has the reason.
  if (SetHandleSize(reinterpret_cast<Handle>(h), size) != noErr) return;
  SampleDescription* out = *h;
  std::memset(out, 0, sizeof *out);
  out->descSize = int32_t(size);
  out->dataFormat = d.format;
  out->width = int16_t(d.width);
  out->height = int16_t(d.height);
  out->numChannels = int16_t(d.channels);
  out->sampleSize = int16_t(d.bitsPerSample);
  out->bytesPerFrame = d.bytesPerFrame;
  out->sampleRate = d.sampleRate;
  out->mediaToken = media->token;
  out->configSize = int32_t(d.codecConfig.size());
  if (!d.codecConfig.empty())
    std::memcpy(reinterpret_cast<uint8_t*>(out + 1), d.codecConfig.data(), d.codecConfig.size());
}

struct SampleRun {
  uint32_t first = 0;
  uint32_t count = 0;
  uint64_t bytes = 0;
};

// The samples from decodeTime that lie together, share a description and
// fit in maxBytes (0: no limit).
OSErr FindRun(const MediaRecord* media, TimeValue64 decodeTime, uint64_t maxSamples,
              uint64_t maxBytes, SampleRun* run) {
  const TrackTable& t = *media->table;
  if (!t.SampleAtTime(decodeTime, &run->first)) return invalidTime;
  uint32_t left = t.SamplesLeftInChunk(run->first);
  uint64_t want = maxSamples ? maxSamples : 1;
  uint32_t description = t.DescriptionIndex(run->first);
  run->count = 0;
  run->bytes = 0;
  // Stops at the end of the chunk, at the wanted count or before the sample that would pass the
  // limit. Sizes 400, 500 and 300 with a limit of 1000 give two samples and 900 bytes.
  for (uint32_t s = run->first; s < run->first + left && run->count < want; ++s) {
    if (t.DescriptionIndex(s) != description) break;
    uint64_t next = run->bytes + t.Size(s);
    if (maxBytes && next > maxBytes) break;
    run->bytes = next;
    ++run->count;
  }
  if (run->count == 0) return paramErr;  // one sample alone is larger than allowed
  return noErr;
}

// Samples a damaged or cut file does not hold are not worth a buffer.
bool InFile(const MediaRecord* media, const SampleRun& run) {
  const uint64_t fileSize = media->file->container.FileSize();
  const uint64_t offset = media->table->Offset(run.first);
  return offset <= fileSize && run.bytes <= fileSize - offset;
}

void ReportSamples(const MediaRecord* media, const SampleRun& run, TimeValue64* sampleDecodeTime,
                   TimeValue64* duration, TimeValue64* displayOffset, ItemCount* numberOfSamples,
                   MediaSampleFlags* sampleFlags, SampleDescriptionHandle description,
                   ItemCount* descriptionIndex) {
  // Time, duration, offset, sync flag and description are those of the first sample; only the
  // count covers the whole run. With a first display time of 1000, a stored offset of 3000 is
  // reported as 2000.
  const TrackTable& t = *media->table;
  if (sampleDecodeTime) *sampleDecodeTime = t.DecodeTime(run.first);
  if (duration) *duration = t.Duration(run.first);
  // Display times start at 0 like decode times: the delay that B-frames put
  // before the first picture is taken off.
  if (displayOffset) *displayOffset = t.DisplayOffset(run.first) - t.FirstDisplayTime();
  if (numberOfSamples) *numberOfSamples = run.count;
  if (sampleFlags) *sampleFlags = t.IsSync(run.first) ? 0 : mediaSampleNotSync;
  if (description) FillDescription(description, media, t.DescriptionIndex(run.first));
  if (descriptionIndex) *descriptionIndex = t.DescriptionIndex(run.first) + 1;
}

}  // namespace

OSErr GetMediaSample2(Media media, uint8_t* dataOut, ByteCount maxDataSize, ByteCount* size,
                      TimeValue64 decodeTime, TimeValue64* sampleDecodeTime,
                      TimeValue64* decodeDurationPerSample, TimeValue64* displayOffset,
                      SampleDescriptionHandle sampleDescriptionH, ItemCount* sampleDescriptionIndex,
                      ItemCount maxNumberOfSamples, ItemCount* numberOfSamples,
                      MediaSampleFlags* sampleFlags) {
  if (size) *size = 0;
  if (numberOfSamples) *numberOfSamples = 0;
  if (!media) return invalidMedia;
  // Data into a buffer needs the buffer's size: 0 would mean "any size".
  if (dataOut && maxDataSize == 0) return paramErr;
  SampleRun run;
  // Without a buffer there is no byte limit and nothing is read, so a caller can first ask for the
  // size of a run and then call again with a buffer that large.
  OSErr err = FindRun(media, decodeTime, maxNumberOfSamples, dataOut ? maxDataSize : 0, &run);
  if (err != noErr) return err;
  if (dataOut) {
    if (!InFile(media, run)) return eofErr;
    // ReadAt seeks and then reads through the file's single position, so two threads on one file
    // would otherwise get each other's data.
    std::lock_guard<std::mutex> hold(media->file->readLock);
    if (!media->file->container.ReadAt(media->table->Offset(run.first), dataOut,
                                       uint32_t(run.bytes)))
      return eofErr;
  }
  if (size) *size = ByteCount(run.bytes);
  ReportSamples(media, run, sampleDecodeTime, decodeDurationPerSample, displayOffset,
                numberOfSamples, sampleFlags, sampleDescriptionH, sampleDescriptionIndex);
  return noErr;
}

OSErr GetMediaSample(Media media, Handle dataOut, long maxSizeToGrow, long* size, TimeValue time,
                     TimeValue* sampleTime, TimeValue* durationPerSample,
                     SampleDescriptionHandle sampleDescriptionH, long* sampleDescriptionIndex,
                     long maxNumberOfSamples, long* numberOfSamples, short* sampleFlags) {
  if (size) *size = 0;
  if (numberOfSamples) *numberOfSamples = 0;
  if (!media || !dataOut) return media ? paramErr : invalidMedia;
  SampleRun run;
  // Without a limit from the caller, 1 GiB applies, which keeps the byte count within both
  // uint32_t and a 32-bit long.
  uint64_t limit = maxSizeToGrow > 0 ? uint64_t(maxSizeToGrow) : (uint64_t(1) << 30);
  OSErr err = FindRun(media, time, maxNumberOfSamples > 0 ? uint64_t(maxNumberOfSamples) : 1, limit,
                      &run);
  if (err != noErr) return err;
  if (!InFile(media, run)) return eofErr;
  // Sized only after InFile has passed, so a damaged size cannot cause a large allocation.
  // *dataOut is read after this, since the block may have moved.
  if (SetHandleSize(dataOut, long(run.bytes)) != noErr) return memFullErr;
  {
    std::lock_guard<std::mutex> hold(media->file->readLock);
    if (!media->file->container.ReadAt(media->table->Offset(run.first), *dataOut,
                                       uint32_t(run.bytes)))
      return eofErr;
  }
  if (size) *size = long(run.bytes);
  // ReportSamples writes the wide types, so the values land here first and are then narrowed to
  // this call's smaller ones. The display offset is not asked for, as this call has no parameter
  // to return it.
  TimeValue64 t64 = 0, d64 = 0;
  ItemCount n = 0, index = 0;
  MediaSampleFlags flags = 0;
  ReportSamples(media, run, &t64, &d64, nullptr, &n, &flags, sampleDescriptionH, &index);
  if (sampleTime) *sampleTime = TimeValue(t64);
  if (durationPerSample) *durationPerSample = TimeValue(d64);
  if (numberOfSamples) *numberOfSamples = long(n);
  if (sampleDescriptionIndex) *sampleDescriptionIndex = long(index);
  if (sampleFlags) *sampleFlags = short(flags);
  return noErr;
}
