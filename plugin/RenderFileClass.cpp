/*
 * Implements two COM objects: a class object that describes the render type, and the render file
 * it creates. The class object also hands out read classes that share its IO manager, and builds
 * or copies template blocks, in which byte offsets in a fixed header lead to two texts. Those
 * offsets are checked against the block's own size before a text is read. Both objects start with
 * a count of zero, so the first QueryInterface or AddRef gives the reference that keeps them
 * alive. A render file keeps plain pointers to its class object and template block, so both must
 * outlive it.
 */
#include "RenderFileClass.h"

#include <share.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "QelLog.h"
#include "SfAlloc.h"
#include "SfIds.h"

const GUID OrvaRenderTypeId = {0x1AE5AA08, 0xB1C9, 0x43F5, {0x9F, 0x67, 0x0F, 0x4D, 0x64, 0xD3, 0x35, 0x1C}};
const GUID RenderTemplateIds[RenderTemplateCount] = {
    {0x34C844B1, 0xBDD7, 0x44B8, {0x8C, 0xF3, 0xB6, 0x82, 0x8F, 0xB9, 0x1F, 0xB3}},
    {0xC777FB1A, 0x8D2A, 0x45C3, {0x8E, 0xC5, 0x09, 0xD7, 0xF3, 0xA2, 0x34, 0x19}},
    {0x5FBD0437, 0xDAEF, 0x4B83, {0x97, 0x2F, 0x08, 0xC6, 0x24, 0x55, 0xB0, 0x32}},
};

namespace {

// Video and audio.
constexpr DWORD RenderStreamTypes = 3;
// The one kind CreateTemplate accepts; it refuses others before it touches the output pointer.
constexpr LONG ProjectTemplateKind = 2;
// Moves the name from byte 540 to byte 556 in the blocks CreateTemplate makes.
constexpr DWORD ProjectTemplateReserved = 16;
constexpr LONG ProjectTemplateRates[4] = {200, 1, 200, 1};
// The host's code for an output file that did not open.
constexpr HRESULT RenderOutputNotOpened = static_cast<HRESULT>(0x8004E006);

// Counts the terminating zero, and takes null as an empty text: "About" needs 12 bytes, null needs
// 2.
DWORD TextBytes(const wchar_t* text) { return static_cast<DWORD>((std::wcslen(text ? text : L"") + 1) * 2); }

RenderTemplateHeader* Header(void* block) { return static_cast<RenderTemplateHeader*>(block); }
const RenderTemplateHeader* Header(const void* block) { return static_cast<const RenderTemplateHeader*>(block); }

// Whether a text starts at offset, after the fixed part, and ends with its
// terminating zero inside the block's first size bytes.
bool TextInside(const void* block, DWORD size, DWORD offset) {
  // Refuses offset 0, which CopyTemplate uses for "no text", and offsets that would read header
  // fields as characters.
  if (offset < RenderTemplateFixedBytes) return false;
  const BYTE* bytes = static_cast<const BYTE*>(block);
  // Steps by whole UTF-16 characters, so the high byte of one and the low byte of the next are not
  // taken for a terminator. Testing size - at, rather than at + 2, cannot wrap round for an offset
  // near the top of the DWORD range.
  for (DWORD at = offset; at < size && size - at >= 2; at += 2)
    if (bytes[at] == 0 && bytes[at + 1] == 0) return true;
  return false;
}

// Gives an empty text instead of null when the offset fails the check, so callers can use the
// result directly. The pointer leads into the block and lasts only as long as the block does.
const wchar_t* TextAt(const void* block, DWORD offset) {
  if (!TextInside(block, Header(block)->size, offset)) return L"";
  return reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(block) + offset);
}

}  // namespace

const wchar_t* RenderTemplateName(const void* block) { return TextAt(block, Header(block)->nameOffset); }

const wchar_t* RenderTemplateDescription(const void* block) { return TextAt(block, Header(block)->descriptionOffset); }

CRenderFileClass::~CRenderFileClass() {
  if (ioManager_) ioManager_->Release();
}

HRESULT CRenderFileClass::QueryInterface(REFIID id, void** object) {
  if (!object) return E_INVALIDARG;
  if (SameId(id, IID_ISfRenderFileClass) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfRenderFileClass*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CRenderFileClass::AddRef() { return InterlockedIncrement(&refs_); }

ULONG CRenderFileClass::Release() {
  // The count is kept in a local because refs_ is gone once the object has deleted itself.
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

HRESULT CRenderFileClass::SetTypeIndex(LONG index) {
  typeIndex_ = index;
  return S_OK;
}

HRESULT CRenderFileClass::GetTypeIndex(LONG* index) {
  if (!index) return E_INVALIDARG;
  *index = typeIndex_;
  return S_OK;
}

HRESULT CRenderFileClass::SetIOManager(IUnknown* manager) {
  // Setting the same manager again must stop here: the Release below could drop its last reference
  // before the AddRef is reached.
  if (manager == ioManager_) return S_OK;
  if (ioManager_) ioManager_->Release();
  ioManager_ = manager;
  if (ioManager_) ioManager_->AddRef();
  return S_OK;
}

HRESULT CRenderFileClass::GetIOManager(IUnknown** manager) {
  if (!manager) return E_INVALIDARG;
  if (!ioManager_) {
    *manager = nullptr;
    return E_FAIL;
  }
  // The query gives the caller a reference of its own, to be released separately from the one held
  // here.
  return ioManager_->QueryInterface(IID_ISfIOManager, reinterpret_cast<void**>(manager));
}

HRESULT CRenderFileClass::GetTypeID(GUID* id) {
  if (!id) return E_INVALIDARG;
  *id = OrvaRenderTypeId;
  return S_OK;
}

HRESULT CRenderFileClass::GetAllowedStreamTypes(DWORD* types) {
  if (!types) return E_INVALIDARG;
  *types = RenderStreamTypes;
  return S_OK;
}

HRESULT CRenderFileClass::GetCaps(DWORD* caps) {
  if (!caps) return E_INVALIDARG;
  *caps = 0;
  return S_OK;
}

HRESULT CRenderFileClass::GetReadClass(ISfReadFileClass** readClass) {
  if (!readClass) return E_INVALIDARG;
  *readClass = nullptr;
  // The new read class gets this object's IO manager, which is null if the host has not set one
  // yet.
  HRESULT result = NewReadFileClass(readClass);
  if (FAILED(result)) return result;
  (*readClass)->SetIOManager(ioManager_);
  return S_OK;
}

HRESULT CRenderFileClass::GetStrings(const DWORD* keys, LONG count, BSTR* texts) {
  // Null arrays pass when count is zero or less, as the loop then does not run.
  if ((!keys || !texts) && count > 0) return E_INVALIDARG;
  // An unknown key leaves a null entry and the call still succeeds, so callers must check each
  // text.
  for (LONG i = 0; i < count; ++i) texts[i] = GetPluginString(keys[i]);
  return S_OK;
}

HRESULT CRenderFileClass::CreateRenderFile(void** file, LPCWSTR name, LONG streams, void** streamArray,
                                           void* templateBlock) {
  if (!file) return E_INVALIDARG;
  *file = nullptr;
  // The template block is neither copied nor freed by the file.
  CRenderFile* created = new (std::nothrow) CRenderFile(this, templateBlock);
  if (!created) return E_OUTOFMEMORY;
  LogContext(LogType::Error, _T("CRenderFile::Init()"));
  HRESULT result = created->SetFileName(name);
  for (LONG i = 0; SUCCEEDED(result) && i < streams && streamArray; ++i) {
    result = created->SetStreamReader(i, streamArray[i]);
  }
  if (SUCCEEDED(result)) result = created->QueryInterface(IID_ISfRenderFile, file);
  // Deleted directly, since the count is still zero when a step before or within QueryInterface
  // has failed; Release would take it to -1 and free nothing.
  if (FAILED(result)) delete created;
  return result;
}

// The required types equal the allowed ones: the mask 3, for both video and audio.
HRESULT CRenderFileClass::GetRequiredStreamTypes(DWORD* types) { return GetAllowedStreamTypes(types); }

HRESULT CRenderFileClass::GetPreset(void*) {
  LogContext(LogType::Error, _T("CRenderFileClass::GetPreset"));
  return S_OK;
}

// Matches by id and returns the index in RenderTemplateIds, 0 to 2. An unknown id gives E_FAIL and
// leaves position as it was.
HRESULT CRenderFileClass::FindTemplate(const GUID* id, LONG* position) {
  if (!id || !position) return E_INVALIDARG;
  for (LONG i = 0; i < RenderTemplateCount; ++i) {
    if (SameId(*id, RenderTemplateIds[i])) {
      *position = i;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CRenderFileClass::CreateTemplate(void** block, const void* source, LONG kind) {
  if (kind != ProjectTemplateKind) return E_INVALIDARG;
  if (!block) return E_POINTER;
  // With 16 reserved bytes the name lies at 556 and takes 34 bytes, the description lies at 590
  // and takes 46, and the block is 636 bytes long.
  HRESULT result = AllocTemplate(block, ProjectTemplateReserved, L"Project Settings", L"Render Audio and Video");
  if (FAILED(result)) return result;
  RenderTemplateHeader* made = Header(*block);
  made->typeId = OrvaRenderTypeId;
  std::memcpy(made->rates, ProjectTemplateRates, sizeof(made->rates));
  // Only the audio, video and frame parts come from source; the type id, rates and texts stay
  // those of the project template. The source must hold the whole fixed part, as its size is not
  // looked at.
  if (source) {
    const RenderTemplateHeader* from = Header(source);
    std::memcpy(made->audio, from->audio, sizeof(made->audio));
    std::memcpy(made->video, from->video, sizeof(made->video));
    std::memcpy(made->frame, from->frame, sizeof(made->frame));
  }
  return S_OK;
}

HRESULT CRenderFileClass::CopyTemplate(void** block, LONG size, const void* source) {
  if (!block) return E_POINTER;
  *block = nullptr;
  // The constant is cast to LONG so that the comparison is signed and a negative size is refused
  // too.
  if (!source || size < static_cast<LONG>(RenderTemplateFixedBytes)) return E_INVALIDARG;
  void* made = SfMemAlloc(static_cast<size_t>(size));
  if (!made) return E_OUTOFMEMORY;
  LogContext(LogType::Memory, _T("RenderFileClass"));
  const RenderTemplateHeader* from = Header(source);
  // Copies no more than either block holds; a source that gives its size as 0 counts as the fixed
  // part alone.
  std::memcpy(made, source, std::min<size_t>(static_cast<size_t>(size), from->size ? from->size : RenderTemplateFixedBytes));
  RenderTemplateHeader* copy = Header(made);
  // The copy must state its own length, because the text checks rely on it. A 636-byte project
  // template copied into 600 bytes keeps its name, which ends at 590, but loses its description,
  // which would run to 636.
  copy->size = static_cast<DWORD>(size);
  // A text the copy cannot hold whole is named by no offset rather than by
  // one past the copy's end.
  if (!TextInside(made, copy->size, copy->nameOffset)) copy->nameOffset = 0;
  if (!TextInside(made, copy->size, copy->descriptionOffset)) copy->descriptionOffset = 0;
  // A copy that names no rates keeps the source's.
  if (!*reinterpret_cast<const LONG*>(copy->audio)) std::memcpy(copy->audio, from->audio, sizeof(LONG));
  if (!*reinterpret_cast<const LONG*>(copy->video)) std::memcpy(copy->video, from->video, sizeof(LONG));
  *block = made;
  return S_OK;
}

HRESULT CRenderFileClass::ShowAboutBox(HWND owner) {
  // MessageBoxW returns zero only when the box could not be shown; the call blocks until the user
  // closes it.
  return MessageBoxW(owner, L"My render example about text:\n Hello,world", L"About", MB_OK) ? S_OK : E_FAIL;
}

HRESULT CRenderFileClass::AllocTemplate(void** block, LONG reserved, LPCWSTR name, LPCWSTR description) {
  // A negative reserved count would turn into a huge offset once cast to DWORD.
  if (!block || reserved < 0) return E_INVALIDARG;
  *block = nullptr;
  // The parts follow each other without gaps, so each offset is the end of the part before it.
  DWORD nameOffset = RenderTemplateFixedBytes + static_cast<DWORD>(reserved);
  DWORD descriptionOffset = nameOffset + TextBytes(name);
  DWORD size = descriptionOffset + TextBytes(description);
  void* made = SfMemAlloc(size);
  if (!made) return E_OUTOFMEMORY;
  LogContext(LogType::Memory, _T("RenderFileClass"));
  RenderTemplateHeader* header = Header(made);
  header->size = size;
  header->version = RenderTemplateVersion;
  header->reserved = static_cast<DWORD>(reserved);
  header->nameOffset = nameOffset;
  header->descriptionOffset = descriptionOffset;
  BYTE* bytes = static_cast<BYTE*>(made);
  if (name) std::memcpy(bytes + nameOffset, name, TextBytes(name));
  if (description) std::memcpy(bytes + descriptionOffset, description, TextBytes(description));
  *block = made;
  return S_OK;
}

// Releases just what the file holds itself: the host object's reference and the output stream.
CRenderFile::~CRenderFile() {
  if (hostObject_) hostObject_->Release();
  if (output_) std::fclose(output_);
}

HRESULT CRenderFile::QueryInterface(REFIID id, void** object) {
  if (!object) return E_INVALIDARG;
  if (SameId(id, IID_ISfRenderFile) || SameId(id, IID_IUnknown)) {
    *object = static_cast<ISfRenderFile*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CRenderFile::AddRef() { return InterlockedIncrement(&refs_); }

ULONG CRenderFile::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return left;
}

HRESULT CRenderFile::GetFileClass(ISfRenderFileClass** renderClass) {
  if (!renderClass) return E_INVALIDARG;
  *renderClass = owner_;
  return S_OK;
}

HRESULT CRenderFile::SetFileName(LPCWSTR name) {
  name_ = name ? name : L"";
  return S_OK;
}

HRESULT CRenderFile::GetFileName(LPWSTR buffer, LONG length) {
  if (!buffer || length <= 0) return E_INVALIDARG;
  // Copies at most length - 1 characters and always terminates: with length 4, "movie" becomes
  // "mov".
  lstrcpynW(buffer, name_.c_str(), length);
  return S_OK;
}

HRESULT CRenderFile::GetDataRate(LONG* rate) {
  if (!rate) return E_INVALIDARG;
  if (!template_) return E_FAIL;
  const RenderTemplateHeader* header = Header(template_);
  LONG audio = 0, video = 0;
  // Each rate is the first LONG of its byte array, so 1000 for audio and 5000 for video give 6000.
  std::memcpy(&audio, header->audio, sizeof(audio));
  std::memcpy(&video, header->video, sizeof(video));
  *rate = audio + video;
  return S_OK;
}

HRESULT CRenderFile::SetStreamReader(LONG, void*) {
  LogContext(LogType::Error, _T("CRenderFile::SetStreamReader"));
  return S_OK;
}

HRESULT CRenderFile::SetHostObject(IUnknown* object) {
  // The new object is referenced before the old one is released, so passing the same object again
  // cannot destroy it in between.
  if (object) object->AddRef();
  if (hostObject_) hostObject_->Release();
  hostObject_ = object;
  return S_OK;
}

HRESULT CRenderFile::Render() {
  LogContext(LogType::Error, _T("CRenderFile::Render"));
  // Success depends only on a template having been given at creation.
  return template_ ? S_OK : E_UNEXPECTED;
}

HRESULT CRenderFile::SetupStreamWriters() {
  LogContext(LogType::Error, _T("CRenderFile::SetupStreamWriters"));
  return E_UNEXPECTED;
}

HRESULT CRenderFile::OpenOutput() {
  if (name_.empty() || !streamWriters_) return E_UNEXPECTED;
  // An open stream is kept, since opening with "wb" again would empty the file. _SH_DENYNO lets
  // other programs open it meanwhile.
  if (!output_) output_ = _wfsopen(name_.c_str(), L"wb", _SH_DENYNO);
  return output_ ? S_OK : RenderOutputNotOpened;
}

HRESULT CRenderFile::CreateStreamList(void*, LONG* flag) {
  if (!flag) return E_INVALIDARG;
  LogContext(LogType::Error, _T("CRenderFile::CreateStreamList"));
  return S_OK;
}
