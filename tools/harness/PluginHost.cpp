/*
 * Loads a plug-in library, reaches its class factories through the exported functions, and reads
 * movies through the interfaces they hand out. Before Load, the export wrappers return
 * E_UNEXPECTED instead of calling a null pointer. CreateFileClass first reads the information
 * entries to learn which class to ask for, and its result is what HostMovie::Open takes. HostMovie
 * then owns the file and stream references until Close. The free functions at the end don't touch
 * the plug-in: they convert and compare pixels and inspect a file on disk.
 */
#include "PluginHost.h"

#include <cmath>

#include <cstring>

#include "SfIds.h"

namespace {
void* ProcAddress(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
}  // namespace

PluginHost::~PluginHost() {
  // The plug-in answers S_FALSE to unloading; the host keeps it to the end.
}

bool PluginHost::Load(const std::wstring& path) {
  module_ = LoadLibraryW(path.c_str());
  if (!module_) {
    error_ = L"cannot load " + path + L" (error " + std::to_wstring(GetLastError()) + L")";
    return false;
  }
  getClassObject_ = reinterpret_cast<GetClassObjectFn>(ProcAddress(module_, "DllGetClassObject"));
  canUnloadNow_ = reinterpret_cast<NoArgumentFn>(ProcAddress(module_, "DllCanUnloadNow"));
  registerServer_ = reinterpret_cast<NoArgumentFn>(ProcAddress(module_, "DllRegisterServer"));
  // DllRegisterServer is left out of this test, so a library without it still loads and only
  // RegisterServer reports E_UNEXPECTED.
  if (!getClassObject_ || !canUnloadNow_) {
    error_ = L"missing DllGetClassObject or DllCanUnloadNow";
    return false;
  }
  return true;
}

HRESULT PluginHost::GetClassObject(REFCLSID classId, REFIID id, void** object) {
  return getClassObject_ ? getClassObject_(classId, id, object) : E_UNEXPECTED;
}

HRESULT PluginHost::CanUnloadNow() { return canUnloadNow_ ? canUnloadNow_() : E_UNEXPECTED; }

HRESULT PluginHost::RegisterServer() { return registerServer_ ? registerServer_() : E_UNEXPECTED; }

HRESULT PluginHost::ReadPluginInfo(std::vector<PluginInfoEntry>* entries) {
  entries->clear();
  IClassFactory* factory = nullptr;
  HRESULT hr = GetClassObject(CLSID_OrvaPluginInfo, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  ISfUnsharedFIOPluginInfo* info = nullptr;
  hr = factory->CreateInstance(nullptr, IID_ISfUnsharedFIOPluginInfo, reinterpret_cast<void**>(&info));
  // Released before the result is checked, so the failure return below doesn't leak the factory.
  factory->Release();
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = info->GetCount(&count);
  // Stops at the first entry that fails; the entries read before it stay in the list while the
  // failure code is returned.
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    PluginInfoEntry entry;
    wchar_t name[260] = {};
    int* v = entry.values;
    // The buffer is zeroed and holds 260 characters, so announcing 259 leaves a terminator even
    // when a name fills all of them.
    hr = info->GetInfo(i, &entry.classId, name, 259, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    entry.name = name;
    if (SUCCEEDED(hr)) entries->push_back(entry);
  }
  info->Release();
  return hr;
}

HRESULT PluginHost::CreateFileClass(ISfReadFileClass** fileClass) {
  *fileClass = nullptr;
  std::vector<PluginInfoEntry> entries;
  HRESULT hr = ReadPluginInfo(&entries);
  if (FAILED(hr)) return hr;
  // An empty list is still a successful read, so it needs its own failure before entries[0] is
  // used.
  if (entries.empty()) return E_FAIL;
  IClassFactory* factory = nullptr;
  hr = GetClassObject(entries[0].classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, IID_ISfReadFileClass, reinterpret_cast<void**>(fileClass));
  factory->Release();
  if (FAILED(hr)) return hr;
  (*fileClass)->SetIOManager(&ioManager_);
  return S_OK;
}

HostMovie::~HostMovie() { Close(); }

void HostMovie::Close() {
  // Streams go before the file they came from. Nulling the pointers afterwards lets Close run
  // repeatedly, as it does from both Open and the destructor.
  if (video_) video_->Release();
  if (audio_) audio_->Release();
  if (file_) file_->Release();
  video_ = nullptr;
  audio_ = nullptr;
  file_ = nullptr;
  streamCount_ = 0;
}

HRESULT HostMovie::Open(ISfReadFileClass* fileClass, const std::wstring& path) {
  Close();
  // A failure in any later step returns with the pointers obtained so far still held; the next
  // Close, Open or destructor releases them.
  HRESULT hr = fileClass->Open(&file_, nullptr, nullptr, path.c_str(), SfOpenFileNow);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = file_->GetStreamCount(&streamCount_))) return hr;
  // Sizes are filled in before the structures are passed to the plug-in. formats_ has two slots,
  // so a file with 3 streams gets 2 formats while streamCount_ stays 3.
  for (LONG i = 0; i < streamCount_ && i < 2; ++i) formats_[i].cbSize = sizeof(SfStreamFormat);
  if (FAILED(hr = file_->GetStreamFormatInfo(formats_, 0, streamCount_ < 2 ? streamCount_ : 2))) return hr;
  if (FAILED(hr = file_->OpenStream(reinterpret_cast<void**>(&video_), SfOpenVideo, 0))) return hr;
  // With a single stream hr keeps the video result, so Open succeeds with audio_ null and
  // ReadAudio returns E_UNEXPECTED.
  if (streamCount_ > 1) hr = file_->OpenStream(reinterpret_cast<void**>(&audio_), SfOpenAudio, 1);
  return hr;
}

HRESULT HostMovie::GetFrame(LONGLONG frame, double scale, HostMemoryToken* token, SfFrameInfo* info,
                            DWORD* bytes) {
  SfFrameInfo request = {};
  request.frame = frame;
  request.scale = scale;
  return video_ ? video_->GetFrame(frame, &request, token, info, bytes) : E_UNEXPECTED;
}

HRESULT HostMovie::ReadAudio(LONGLONG start, LONG frames, HostMemoryToken* token, LONG* got) {
  return audio_ ? audio_->Read(start, token, frames, got) : E_UNEXPECTED;
}

std::vector<uint8_t> FrameToRgb(const uint8_t* frame, int width, int height, bool bottomUp) {
  // Source rows are padded to 4 bytes, output rows are not: width 5 gives 15 bytes of pixels and a
  // stride of (15 + 3) & ~3 = 16.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * height);
  for (int y = 0; y < height; ++y) {
    // For a bottom-up frame of height 4, output row 0 comes from source row 3.
    const uint8_t* src = frame + stride * (bottomUp ? height - 1 - y : y);
    uint8_t* dst = rgb.data() + static_cast<size_t>(width) * 3 * y;
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return rgb;
}

double RgbPsnr(const uint8_t* a, const uint8_t* b, int width, int height) {
  // Both inputs need padded rows; the inner loop stops at width * 3, so padding never counts.
  // FrameToRgb packs its rows tightly, so its output fits this layout only when the width is a
  // multiple of 4.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x) {
      double d = static_cast<double>(a[y * row + x]) - b[y * row + x];
      sum += d * d;
    }
  double mse = sum / (static_cast<double>(width) * height * 3);
  // Equal frames would divide by zero, hence the fixed 99. If every byte differs by 1, mse is 1
  // and the result is about 48.1 dB.
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

RealTimeFileState LookAtRealTimeFile(const std::wstring& path) {
  RealTimeFileState state;
  // Sharing write and delete lets the open succeed while another process still has the file open
  // for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return state;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) state.bytes = size.QuadPart;
  uint8_t head[3] = {};
  DWORD got = 0;
  // ReadFile also succeeds on a file shorter than 3 bytes, so the count is checked too; commit
  // then stays -1, distinct from a real 0.
  if (ReadFile(file, head, 3, &got, nullptr) && got == 3) state.commit = head[2];
  CloseHandle(file);
  return state;
}
