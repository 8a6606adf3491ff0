// Numbered file handles and private temporary files for the writer's tests,
// on Windows and natively alike.
#pragma once

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
// Creates the file or empties an existing one, and returns a descriptor that the caller closes, or
// -1 on failure. Binary mode matters: text mode would write each LF as CR LF and shift every later
// offset.
inline int OpenForWriting(const std::string& path) {
  return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
inline int OpenForReading(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
inline int ProcessId() { return _getpid(); }
#else
#include <unistd.h>
inline int OpenForWriting(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644); }
inline int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY); }
inline int ProcessId() { return getpid(); }
#endif

// A folder of this process's own, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process number keeps parallel test runs apart, and the counter separates folders made
    // within one clock tick of the same process.
    path_ = std::filesystem::temp_directory_path() /
            ("orva-mxf-" + std::to_string(ProcessId()) + "-" + std::to_string(ticks) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code does not throw, so a file that is still open cannot end the
    // program from this destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
