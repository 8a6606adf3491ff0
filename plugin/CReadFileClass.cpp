/*
 * Decides which movies the plug-in claims and hands the host the objects that read them. A claim
 * needs the type bytes at the head of the file and then a picture size the control program serves;
 * IsType works on bytes the host passes in, IsTypeSlow reads the file itself, and both end in
 * ServedMovie. Open goes through GetReadFile to build a CReadFile, names it and opens it at once
 * if the flags ask for that. Objects of this class start with a reference count of 0, so the first
 * successful QueryInterface gives the caller its reference, and before that an object is deleted
 * directly.
 */
#include "CReadFileClass.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>

#include "PluginGlobals.h"
#include "OrvaSettings.h"
#include "ProductTables.h"
#include "RegistryValues.h"
#include "SfIds.h"
#include "ServerBlock.h"
#include "CReadFile.h"
#include "MovieFrameSize.h"
#include "RenderFileClass.h"

namespace {

const wchar_t ControlProgramFile[] = L"\\OrvaControl.exe";
// Counts the terminator as well, so at most 255 characters of the folder go into the command.
constexpr int InstallPathMax = 256;

// Stream type bits: video 2, audio 1.
constexpr DWORD AllowedStreamTypes = 3;
// IsTypeSlow reads exactly this many bytes, so a shorter file is turned down there before its type
// is looked at.
constexpr int MinTypeBytes = 16;

struct PluginStringEntry {
  DWORD key;
  const wchar_t* text;
};
const PluginStringEntry PluginStrings[] = {
    {1, L"MOV"},
    {2, L"DSLR Quicktime"},
    {3, L""},
    {4, L"*.mov"},
    {5, L"DSLR Quicktime"},
    {6, L"Talvex Orva"},
    {7, L"Orva plays DSLR QuickTime movies through Talvex's decoding server."},
    {8, L"http://www.talvex.com"},
    {9, L"contact Talvex"},
};

}  // namespace

// The length test has to come first, as it keeps both compares inside the buffer. Bytes 0 to 3 are
// skipped because a QuickTime atom begins with its size and the type follows.
bool IsOrvaFile(const BYTE* data, LONG bytes) {
  if (!data || bytes < MinTypeBytes) return false;
  return std::memcmp(data + 4, "ftyp", 4) == 0 || std::memcmp(data + 4, "wide", 4) == 0;
}

namespace {
// A movie whose picture size is known and too large for the control
// program is left to the host's own reader; one of unknown size is claimed,
// and its open refuses it.
bool ServedMovie(const TCHAR* context, LPCWSTR fileName, bool known, int width, int height) {
  // The size counts only when known is true; otherwise width and height may still be the zeros the
  // callers start with.
  if (!known || ServerServesFullSize(width, height)) return true;
  LogPrintf(LogType::Info, context, _T("%s: frames of %d x %d, larger than Orva Control serves; not claimed"),
            fileName ? fileName : L"", width, height);
  return false;
}

// Lets ReadMovieFrameSize read anywhere in an open file; context is the file handle, whose
// position this moves. The result is the number of bytes read: less than count at the end of the
// file or on a read error, 0 if the seek fails.
size_t ReadFileAt(void* context, uint64_t offset, void* buffer, size_t count) {
  HANDLE file = static_cast<HANDLE>(context);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  size_t done = 0;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return 0;
  while (done < count) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a large request goes in pieces of at most 1 GiB: 2.5 GiB
    // is read as 1, 1 and 0.5.
    const DWORD ask = static_cast<DWORD>(count - done < (1u << 30) ? count - done : (1u << 30));
    // At the end of the file ReadFile succeeds with 0 bytes; without the second test the loop
    // would not end.
    if (!ReadFile(file, static_cast<uint8_t*>(buffer) + done, ask, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}
}  // namespace

// The caller owns the returned BSTR and frees it with SysFreeString. Entries are found by key, not
// by position, and an unknown key gives null.
BSTR GetPluginString(DWORD key) {
  for (const auto& entry : PluginStrings)
    if (entry.key == key) return SysAllocString(entry.text);
  return nullptr;
}

void StartControlProgram() {
  if (FindWindowA(nullptr, ControlWindowTitle)) return;
  QelString folder;
  // An empty install path means there is nothing to start.
  if (ReadInstallPath(folder, ProductOrva)[0] == 0) return;
  std::wstring command = L"\"";
  command.append(folder.Text(), std::min(folder.Length(), InstallPathMax - 1));
  command += ControlProgramFile;
  command += L"\"";
  // The result is not looked at, so the class gets built whether or not the program starts.
  ShellExecuteW(nullptr, L"open", command.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

CReadFileClass::CReadFileClass() {
  LogPrintf(LogType::CallEnter, _T("CReadFileClass::CReadFileClass"), _T("+++CReadFileClass constructor"));
  StartControlProgram();
}

// Gives back the reference that SetIOManager took.
CReadFileClass::~CReadFileClass() {
  if (ioManager_) ioManager_->Release();
}

HRESULT CReadFileClass::QueryInterface(REFIID id, void** object) {
  const TCHAR* context = _T("CReadFileClass::QueryInterface");
  LogContext(LogType::CallEnter, context);
  if (!object) return LogReturn(context, E_INVALIDARG);
  if (SameId(id, IID_ISfReadFileClass) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfReadFileClass*>(this);
    // This reference belongs to the caller; on a new object it raises the count from 0 to 1.
    AddRef();
    return LogReturn(context, S_OK);
  }
  *object = nullptr;
  return LogReturn(context, E_NOINTERFACE);
}

// Host threads share the class: the count must not lose an update.
ULONG CReadFileClass::AddRef() { return InterlockedIncrement(&refs_); }

// The decision uses the value the decrement returned, so just one thread sees 0 and deletes. That
// local copy is also what is returned, since refs_ is gone after the delete.
ULONG CReadFileClass::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) {
    LogPrintf(LogType::CallEnter, _T("CReadFileClass::Release"), _T(" ---CReadFileClass destructor"));
    delete this;
  }
  return left;
}

HRESULT CReadFileClass::SetTypeIndex(LONG index) {
  typeIndex_ = index;
  return S_OK;
}

HRESULT CReadFileClass::GetTypeIndex(LONG* index) {
  const TCHAR* context = _T("CReadFileClass::GetTypeIndex");
  LogContext(LogType::CallEnter, context);
  if (!index) return LogReturn(context, E_INVALIDARG);
  *index = typeIndex_;
  return LogReturn(context, S_OK);
}

HRESULT CReadFileClass::SetIOManager(IUnknown* manager) {
  // Setting the same manager again must stop here: releasing it first could destroy it before the
  // AddRef below. A null manager is accepted and just drops the one held.
  if (manager == ioManager_) return S_OK;
  if (ioManager_) ioManager_->Release();
  ioManager_ = manager;
  if (ioManager_) ioManager_->AddRef();
  return S_OK;
}

HRESULT CReadFileClass::GetIOManager(IUnknown** manager) {
  const TCHAR* context = _T("CReadFileClass::GetIOManager");
  LogContext(LogType::CallEnter, context);
  if (!manager) return LogReturn(context, E_INVALIDARG);
  // Without a manager there is nothing to hand out.
  if (!ioManager_) {
    *manager = nullptr;
    return LogReturn(context, E_FAIL);
  }
  // The manager is kept as a plain IUnknown, so its real interface is asked for only now, and one
  // that lacks it fails here. On success the caller has a reference to release.
  return LogReturn(context, ioManager_->QueryInterface(IID_ISfIOManager, reinterpret_cast<void**>(manager)));
}

HRESULT CReadFileClass::GetTypeID(GUID* id) {
  const TCHAR* context = _T("CReadFileClass::GetTypeID");
  LogContext(LogType::CallEnter, context);
  if (!id) return LogReturn(context, E_INVALIDARG);
  *id = OrvaFileTypeId;
  return LogReturn(context, S_OK);
}

HRESULT CReadFileClass::GetAllowedStreamTypes(DWORD* types) {
  const TCHAR* context = _T("CReadFileClass::GetAllowedStreamTypes");
  LogContext(LogType::CallEnter, context);
  if (!types) return LogReturn(context, E_INVALIDARG);
  *types = AllowedStreamTypes;
  return LogReturn(context, S_OK);
}

HRESULT CReadFileClass::GetCaps(DWORD* caps) {
  const TCHAR* context = _T("CReadFileClass::GetCaps");
  LogContext(LogType::CallEnter, context);
  if (!caps) return LogReturn(context, E_INVALIDARG);
  *caps = 0;
  return LogReturn(context, S_OK);
}

HRESULT CReadFileClass::GetRenderClass(ISfRenderFileClass** renderClass) {
  const TCHAR* context = _T("CReadFileClass::GetRenderClass");
  LogContext(LogType::CallEnter, context);
  if (!renderClass) return LogReturn(context, E_INVALIDARG);
  *renderClass = nullptr;
  CRenderFileClass* created = new (std::nothrow) CRenderFileClass();
  if (!created) return LogReturn(context, E_OUTOFMEMORY);
  HRESULT result = created->QueryInterface(IID_ISfRenderFileClass, reinterpret_cast<void**>(renderClass));
  if (FAILED(result)) {
    // No reference was handed out, so the object is deleted, not released.
    delete created;
    return LogReturn(context, result);
  }
  // The new class gets the same manager, or null if the host has set none.
  created->SetIOManager(ioManager_);
  return LogReturn(context, S_OK);
}

// On success the caller holds the only reference. After a failed QueryInterface, a null readClass
// included, the count is still 0; Release would take it to -1 and free nothing, hence the delete.
HRESULT NewReadFileClass(ISfReadFileClass** readClass) {
  CReadFileClass* created = new (std::nothrow) CReadFileClass();
  if (!created) return E_OUTOFMEMORY;
  HRESULT result = created->QueryInterface(IID_ISfReadFileClass, reinterpret_cast<void**>(readClass));
  if (FAILED(result)) delete created;
  return result;
}

HRESULT CReadFileClass::GetStrings(const DWORD* keys, LONG count, BSTR* texts) {
  LogContext(LogType::CallEnter, _T("CReadFileClass::GetStrings"));
  if ((!keys || !texts) && count > 0) return E_INVALIDARG;
  // A key without a text leaves null in its slot and the call still succeeds, so callers check
  // each entry.
  for (LONG i = 0; i < count; ++i) texts[i] = GetPluginString(keys[i]);
  return S_OK;
}

HRESULT CReadFileClass::IsType(LPCWSTR fileName, const BYTE* data, LONG bytes) {
  const TCHAR* context = _T("CReadFileClass::IsType");
  LogContext(LogType::CallEnter, context);
  bool claimed = IsOrvaFile(data, bytes);
  int width = 0, height = 0;
  if (claimed) {
    // The cast is sound because IsOrvaFile has already turned down lengths below 16, negative ones
    // among them.
    const bool known = ReadMovieFrameSize(data, static_cast<size_t>(bytes), width, height);
    claimed = ServedMovie(context, fileName, known, width, height);
  }
  return LogReturn(context, claimed ? S_OK : E_FAIL);
}

HRESULT CReadFileClass::IsTypeSlow(LPCWSTR fileName) {
  const TCHAR* context = _T("CReadFileClass::IsTypeSlow");
  LogContext(LogType::CallEnter, context);
  bool claimed = false;
  // Sharing is for reading only, so a movie that another program holds open for writing does not
  // open here and is not claimed.
  HANDLE file = fileName ? CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                         : INVALID_HANDLE_VALUE;
  if (file != INVALID_HANDLE_VALUE) {
    BYTE head[MinTypeBytes] = {};
    DWORD got = 0;
    if (ReadFile(file, head, MinTypeBytes, &got, nullptr) && got == MinTypeBytes)
      claimed = IsOrvaFile(head, MinTypeBytes);
    LARGE_INTEGER fileBytes = {};
    int width = 0, height = 0;
    // If the file size cannot be had, the claim made from the type bytes stands.
    if (claimed && GetFileSizeEx(file, &fileBytes)) {
      const bool known =
          ReadMovieFrameSize(ReadFileAt, file, static_cast<uint64_t>(fileBytes.QuadPart), width, height);
      claimed = ServedMovie(context, fileName, known, width, height);
    }
    CloseHandle(file);
  }
  LogPrintf(LogType::Debug, _T("IsOrvaFile(pszFilename)"), _T("%s %s supported"), fileName ? fileName : L"",
            claimed ? _T("IS") : _T("is NOT"));
  return LogReturn(context, claimed ? S_OK : E_FAIL);
}

HRESULT CReadFileClass::IsTypeFromId(const GUID*) {
  LogContext(LogType::CallEnter, _T("CReadFileClass::IsTypeFromId returning E_NOTIMPL"));
  return E_NOTIMPL;
}

HRESULT CReadFileClass::Open(ISfReadFile** file, void*, void*, LPCWSTR fileName, DWORD flags) {
  const TCHAR* context = _T("CReadFileClass::Open");
  LogPrintf(LogType::CallEnter, context, _T("%s"), fileName ? fileName : L"");
  if (!file) return LogReturn(context, E_INVALIDARG);
  // GetReadFile clears the pointer before it builds anything, so running out of memory or a failed
  // Init leaves the host with null.
  HRESULT hr = GetReadFile(file);
  if (FAILED(hr)) return LogReturn(context, hr);
  (*file)->SetFileName(fileName);
  // Without this flag the host gets a named but unopened file and calls OpenFile itself. When the
  // open fails here, the reference is given back and the pointer cleared, so the host has nothing
  // to release.
  if (flags & SfOpenFileNow) {
    hr = (*file)->OpenFile(GENERIC_READ, FILE_SHARE_READ);
    if (FAILED(hr)) {
      (*file)->Release();
      *file = nullptr;
      return LogReturn(context, hr);
    }
  }
  return LogReturn(context, hr);
}

HRESULT CReadFileClass::ShowAboutBox(HWND owner) {
  const TCHAR* context = _T("CReadFileClass::ShowAboutBox");
  LogContext(LogType::CallEnter, context);
  int answer = MessageBoxW(owner, L"Talvex Corvalin Vegas Plugin", L"About", MB_OK);
  // MessageBoxW returns 0 when the box could not be shown.
  return LogReturn(context, answer ? S_OK : E_FAIL);
}

HRESULT CReadFileClass::GetStatus(void*) {
  LogContext(LogType::CallEnter, _T("CReadFileClass::GetStatus returning E_NOTIMPL"));
  return E_NOTIMPL;
}

HRESULT CReadFileClass::GetReadFile(ISfReadFile** file) {
  const TCHAR* context = _T("CReadFileClass::GetReadFile");
  LogContext(LogType::CallEnter, context);
  if (!file) return LogReturn(context, E_INVALIDARG);
  *file = nullptr;
  auto* readFile = new (std::nothrow) CReadFile(this);
  if (!readFile) return LogReturn(context, E_OUTOFMEMORY);
  // Init makes the streams, so it must succeed before the host sees the object; until then no
  // reference exists and a plain delete ends it.
  HRESULT hr = readFile->Init();
  if (FAILED(hr)) {
    delete readFile;
    return LogReturn(context, hr);
  }
  return LogReturn(context, readFile->QueryInterface(IID_ISfReadFile, reinterpret_cast<void**>(file)));
}
