// The host's file-I/O plug-in interfaces, in the host's slot order. Where
// the host's argument types are not known to the plug-in, the plainest form
// stands in (void* for host objects it never looks into).
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include "SfMemoryToken.h"
#include "SfRecords.h"

// Declares the COM contracts between host and plug-in for reading and rendering media files. A
// read file class opens read files, a read file opens streams, and a stream delivers frames or
// audio through a host memory token; the render side has a class and a file interface of its own.
// Calls go by vtable position, so the order of the declarations is the binary contract: IUnknown
// takes slots 0 to 2, and the numbers at the line ends continue from there. Inserting, removing or
// reordering a method would send later calls to the wrong function. The forward declarations let
// the read and render classes refer to each other.
struct ISfReadFile;
struct ISfReadStream;
struct ISfRenderFileClass;

struct ISfReadFileClass : public IUnknown {
  STDMETHOD(SetTypeIndex)(LONG index) = 0;                                          // 3
  STDMETHOD(GetTypeIndex)(LONG* index) = 0;                                         // 4
  // By COM convention, an implementation that keeps the manager calls AddRef on it and releases
  // the one it replaces, and GetIOManager hands out a reference that the caller releases.
  STDMETHOD(SetIOManager)(IUnknown* manager) = 0;                                   // 5
  STDMETHOD(GetIOManager)(IUnknown** manager) = 0;                                  // 6
  STDMETHOD(GetTypeID)(GUID* id) = 0;                                               // 7
  STDMETHOD(GetAllowedStreamTypes)(DWORD* types) = 0;                               // 8
  STDMETHOD(GetCaps)(DWORD* caps) = 0;                                              // 9
  // Slot 10 is where the two class interfaces point at each other: here to the render class, there
  // back to the read class. Slots 3 to 9 and slot 11 have the same signatures in both, so one
  // override in a class that inherits from both serves both tables.
  STDMETHOD(GetRenderClass)(ISfRenderFileClass** renderClass) = 0;                  // 10
  STDMETHOD(GetStrings)(const DWORD* keys, LONG count, BSTR* texts) = 0;            // 11
  STDMETHOD(IsType)(LPCWSTR fileName, const BYTE* data, LONG bytes) = 0;            // 12
  // Unlike IsType, this gets no bytes of the file, only its name, so a check of the contents has
  // to read the file itself.
  STDMETHOD(IsTypeSlow)(LPCWSTR fileName) = 0;                                      // 13
  STDMETHOD(IsTypeFromId)(const GUID* id) = 0;                                      // 14
  // The untyped host arguments must stay in the list even when unused: under 32-bit stdcall the
  // callee removes the arguments, so a different parameter list would unbalance the stack.
  STDMETHOD(Open)(ISfReadFile** file, void* hostA, void* hostB, LPCWSTR fileName,  // 15
                  DWORD flags) = 0;
  // Holds the position; without it ShowAboutBox and the methods after it would move up by one
  // slot.
  STDMETHOD(Reserved16)() = 0;                                                      // 16
  STDMETHOD(ShowAboutBox)(HWND owner) = 0;                                          // 17
  STDMETHOD(GetStatus)(void* status) = 0;                                           // 18
  STDMETHOD(GetReadFile)(ISfReadFile** file) = 0;                                   // 19
};

// Bits of ISfReadFileClass::Open's flags and of ISfReadFile::OpenStream's.
constexpr DWORD SfOpenFileNow = 1;
// These bits can be combined, 3 being both. SfOpenAudio has the same value as SfOpenFileNow, so a
// flag word means nothing without knowing which method it is for.
constexpr DWORD SfOpenAudio = 1;
constexpr DWORD SfOpenVideo = 2;

// Kinds of the read file's information texts and values.
enum SfInfoKind : LONG {
  // The values overlap because each group belongs to a different method: 1 is a name in both text
  // queries, but a total data rate in GetFileInfo and a FourCC in GetStreamInfo. Handle each group
  // in its own switch; equal case labels in one would not compile.
  SfFileTextName = 1,
  SfFileTextTotalDataRate = 2,
  SfStreamTextName = 1,
  SfStreamTextFormat = 2,
  SfStreamTextDataRate = 3,
  SfFileInfoTotalDataRate = 1,
  SfFileInfoDuration = 5,
  SfStreamInfoFourCC = 1,
  // The data rate of a stream is kind 2 as a value but kind 3 as a text, so the two kinds cannot
  // be interchanged.
  SfStreamInfoDataRate = 2,
  SfStreamInfoAverageFrameRate = 6,
};

struct ISfReadFile : public IUnknown {
  STDMETHOD(GetFileClass)(ISfReadFileClass** fileClass) = 0;                        // 3
  STDMETHOD(GetFileInfoText)(LPWSTR buffer, LONG length, LONG kind) = 0;            // 4
  STDMETHOD(GetStreamInfoText)(LPWSTR buffer, LONG length, LONG stream, LONG kind) = 0;  // 5
  // The buffer has no type: kind decides what belongs in it, and length is the only means of
  // telling whether it fits.
  STDMETHOD(GetFileInfo)(void* buffer, LONG length, LONG kind) = 0;                 // 6
  STDMETHOD(GetStreamInfo)(void* buffer, LONG length, LONG stream, LONG kind) = 0;  // 7
  STDMETHOD(Clone)(ISfReadFile** file) = 0;                                         // 8
  STDMETHOD(CloseFile)() = 0;                                                       // 9
  // Returns a plain LONG, not an HRESULT. SUCCEEDED would accept both 0 and 1, so test the value
  // itself.
  STDMETHOD_(LONG, IsFileClosed)() = 0;                                             // 10
  STDMETHOD(OpenFile)(DWORD access, DWORD sharing) = 0;                             // 11
  STDMETHOD(SetFileName)(LPCWSTR name) = 0;                                         // 12
  STDMETHOD(GetFileName)(LPWSTR buffer, LONG length) = 0;                           // 13
  STDMETHOD(GetFileLength)(LONGLONG* length) = 0;                                   // 14
  STDMETHOD(GetStreamCount)(LONG* count) = 0;                                       // 15
  STDMETHOD(GetStreamTypes)(DWORD* types) = 0;                                      // 16
  // The records form an array, so the caller needs room for number entries, not just one.
  STDMETHOD(GetStreamFormatInfo)(SfStreamFormat* records, LONG first, LONG number) = 0;  // 17
  STDMETHOD(GetStreamType)(LONG stream, LONG* type, LONG* index) = 0;               // 18
  STDMETHOD(GetRawStreamIndex)(LONG stream, LONG hostValue, LONG* index) = 0;       // 19
  // The result is untyped because audio and video streams have different interfaces. Store a
  // pointer already converted to the exact interface: through void** the compiler adjusts nothing,
  // and for a class with several bases the object's own address may be the wrong table.
  STDMETHOD(OpenStream)(void** stream, DWORD flags, LONG number) = 0;               // 20
  STDMETHOD(QueryOpenStream)(LONG number, DWORD flags) = 0;                         // 21
  STDMETHOD(OpenMeta)(void** meta) = 0;                                             // 22
  STDMETHOD(GenerateTemplate)(void** block) = 0;                                    // 23
};

// The common base of both stream kinds, filling slots 3 to 10. A method added here would shift
// everything in the video and audio interfaces, which both continue at 11.
struct ISfReadStream : public IUnknown {
  STDMETHOD(GetFileClass)(ISfReadFileClass** fileClass) = 0;             // 3
  // Hands back the pointer directly, so there is no HRESULT to explain a failure.
  STDMETHOD_(ISfReadFile*, GetOwner)() = 0;                              // 4
  STDMETHOD(GetStreamCaps)(DWORD* caps) = 0;                             // 5
  STDMETHOD(GetStreamType)(LONG* type, LONG* number, LONG* number2) = 0;  // 6
  STDMETHOD(GetStreamLength)(LONGLONG* length) = 0;                      // 7
  STDMETHOD(GetStreamStart)(LONGLONG* start) = 0;                        // 8
  STDMETHOD(SetStreamData)(DWORD value) = 0;                             // 9
  STDMETHOD(Close)() = 0;                                                // 10
};

// From slot 11 on this differs from the audio interface. Slot 16, for example, is GetFrameInfo
// here and Read there, so a stream cast to the wrong kind would be called with mismatched
// arguments.
struct ISfReadVideoStream : public ISfReadStream {
  STDMETHOD(GetFrameCount)(LONGLONG* count) = 0;                                        // 11
  STDMETHOD(GetReadVideoFormat)(SfStreamFormat* format) = 0;                            // 12
  STDMETHOD(GetFileVideoFormat)(SfStreamFormat* format) = 0;                            // 13
  STDMETHOD(SetReadVideoFormat)(SfStreamFormat* format) = 0;                            // 14
  // Takes the same frame and request as GetFrameInfo and GetFrame, so a caller can learn the size
  // needed before providing the buffer.
  STDMETHOD(GetFrameBufferSize)(LONGLONG frame, const SfFrameInfo* request, DWORD* size) = 0;  // 15
  STDMETHOD(GetFrameInfo)(LONGLONG frame, const SfFrameInfo* request, SfFrameInfo* info) = 0;  // 16
  // The picture goes into the token's buffer, with its description and byte count returned
  // separately. ISfMemoryToken does not derive from IUnknown, so there is no AddRef to keep it
  // alive: use it only within the call.
  STDMETHOD(GetFrame)(LONGLONG frame, const SfFrameInfo* request, ISfMemoryToken* token,      // 17
                      SfFrameInfo* info, DWORD* bytes) = 0;
  // This and the next method both take a LONGLONG, one a time and the other a frame index; the
  // compiler will not notice if they are mixed up.
  STDMETHOD(GetFrameDurationFromTime)(LONGLONG time, LONGLONG* duration) = 0;           // 18
  STDMETHOD(GetFrameDurationFromIndex)(LONGLONG frame, LONGLONG* duration) = 0;         // 19
  STDMETHOD(SetVideoScale)(double scale) = 0;                                           // 20
  STDMETHOD(GetVideoScale)(double* scale) = 0;                                          // 21
  STDMETHOD(GetFrameRate)(double* rate) = 0;                                            // 22
};

struct ISfReadAudioStream : public ISfReadStream {
  STDMETHOD(GetSampleCount)(LONGLONG* count) = 0;                                       // 11
  STDMETHOD(GetAudioCellSize)(LONG* bytes) = 0;                                         // 12
  STDMETHOD(GetReadAudioFormat)(SfStreamFormat* format) = 0;                            // 13
  STDMETHOD(GetFileAudioFormat)(SfStreamFormat* format) = 0;                            // 14
  STDMETHOD(SetReadAudioFormat)(SfStreamFormat* format) = 0;                            // 15
  // The start is 64-bit but the counts are 32-bit, so a long stream has to be read in several
  // calls. The separate got lets a read report fewer than wanted, as at the end of the stream.
  STDMETHOD(Read)(LONGLONG start, ISfMemoryToken* token, LONG wanted, LONG* got) = 0;   // 16
  STDMETHOD(GetAsyncReadInfo)(void* info) = 0;                                          // 17
  STDMETHOD(Reserved18)() = 0;                                                          // 18
};

struct ISfUnsharedFIOPluginInfo : public IUnknown {
  STDMETHOD(Reserved3)() = 0;                                                           // 3
  STDMETHOD(GetCount)(LONG* count) = 0;                                                 // 4
  // The eight int pointers share one type, so only their order tells them apart; a swapped pair
  // would still compile.
  STDMETHOD(GetInfo)(LONG index, GUID* classId, LPWSTR name, LONG nameLength, int* a,  // 5
                     int* b, int* c, int* d, int* e, int* f, int* g, int* h) = 0;
};

// The render side. Its operations take host blocks the plug-in only copies.
struct ISfRenderFileClass : public IUnknown {
  // This table matches the read class up to slot 11 apart from the class type in slot 10, but the
  // two are unrelated types and part at slot 12, so neither can stand in for the other.
  STDMETHOD(SetTypeIndex)(LONG index) = 0;                                        // 3
  STDMETHOD(GetTypeIndex)(LONG* index) = 0;                                       // 4
  STDMETHOD(SetIOManager)(IUnknown* manager) = 0;                                 // 5
  STDMETHOD(GetIOManager)(IUnknown** manager) = 0;                                // 6
  STDMETHOD(GetTypeID)(GUID* id) = 0;                                             // 7
  STDMETHOD(GetAllowedStreamTypes)(DWORD* types) = 0;                             // 8
  STDMETHOD(GetCaps)(DWORD* caps) = 0;                                            // 9
  STDMETHOD(GetReadClass)(ISfReadFileClass** readClass) = 0;                      // 10
  STDMETHOD(GetStrings)(const DWORD* keys, LONG count, BSTR* texts) = 0;          // 11
  STDMETHOD(Reserved12)() = 0;                                                    // 12
  // As with OpenStream, the untyped result must already be the exact interface pointer the caller
  // expects.
  STDMETHOD(CreateRenderFile)(void** file, LPCWSTR name, LONG streams, void** streamArray,  // 13
                              void* templateBlock) = 0;
  STDMETHOD(GetRequiredStreamTypes)(DWORD* types) = 0;                            // 14
  STDMETHOD(GetPreset)(void* preset) = 0;                                         // 15
  STDMETHOD(FindTemplate)(const GUID* id, LONG* position) = 0;                    // 16
  STDMETHOD(Reserved17)() = 0;                                                    // 17
  STDMETHOD(CreateTemplate)(void** block, const void* source, LONG kind) = 0;     // 18
  // Mind the argument order: here the LONG comes before the source, while in CreateTemplate it
  // comes after.
  STDMETHOD(CopyTemplate)(void** block, LONG size, const void* source) = 0;       // 19
  // Five placeholders in a row keep ShowAboutBox at 25; in the read class the method of that name
  // is at 17.
  STDMETHOD(Reserved20)() = 0;                                                    // 20
  STDMETHOD(Reserved21)() = 0;                                                    // 21
  STDMETHOD(Reserved22)() = 0;                                                    // 22
  STDMETHOD(Reserved23)() = 0;                                                    // 23
  STDMETHOD(Reserved24)() = 0;                                                    // 24
  STDMETHOD(ShowAboutBox)(HWND owner) = 0;                                        // 25
  STDMETHOD(Reserved26)() = 0;                                                    // 26
  STDMETHOD(AllocTemplate)(void** block, LONG reserved, LPCWSTR name, LPCWSTR description) = 0;  // 27
};

// Slot 3 answers the render class here, whereas in the read file and stream interfaces it answers
// the read class.
struct ISfRenderFile : public IUnknown {
  STDMETHOD(GetFileClass)(ISfRenderFileClass** renderClass) = 0;  // 3
  STDMETHOD(Reserved4)() = 0;                                     // 4
  STDMETHOD(Reserved5)() = 0;                                     // 5
  STDMETHOD(Reserved6)() = 0;                                     // 6
  STDMETHOD(SetFileName)(LPCWSTR name) = 0;                       // 7
  STDMETHOD(GetFileName)(LPWSTR buffer, LONG length) = 0;         // 8
  STDMETHOD(GetDataRate)(LONG* rate) = 0;                         // 9
  STDMETHOD(Reserved10)() = 0;                                    // 10
  STDMETHOD(Reserved11)() = 0;                                    // 11
  STDMETHOD(SetStreamReader)(LONG stream, void* reader) = 0;      // 12
  // The object is reference-counted, so by COM rules an implementation that keeps it past the call
  // needs its own AddRef and a later Release.
  STDMETHOD(SetHostObject)(IUnknown* object) = 0;                 // 13
  STDMETHOD(Reserved14)() = 0;                                    // 14
  STDMETHOD(Reserved15)() = 0;                                    // 15
  STDMETHOD(Render)() = 0;                                        // 16
  STDMETHOD(Reserved17)() = 0;                                    // 17
  STDMETHOD(SetupStreamWriters)() = 0;                            // 18
  STDMETHOD(OpenOutput)() = 0;                                    // 19
  STDMETHOD(CreateStreamList)(void* hostValue, LONG* flag) = 0;   // 20
};
