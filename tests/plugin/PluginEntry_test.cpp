// The plug-in as the host first meets it: exports, class factory, plug-in
// information and the file-type class, all through the loaded library.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "BoxWatcher.h"
#include "PluginHost.h"
#include "PluginPaths.h"
#include "RegistryScope.h"
#include "SfIds.h"
#include "TestFiles.h"

namespace {

// Drives the loaded library the way a host does: the raw exports first, then the class factory,
// then the plug-in information object and the file-type class that the factory makes. Create
// chains GetClassObject and CreateInstance, and NewFileClass builds on it for the file-type tests.
// Interfaces are held as raw pointers and released by hand, so the counts that Release returns are
// themselves checked for leaked references. Several tests also depend on state outside the
// objects: temporary files, the registry, top-level windows, message boxes and the plug-in mutex.
const GUID UnknownClass = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};



// Returns the first failing HRESULT. The factory is released before the new object is handed back,
// so callers rely on an object that outlives its factory. When GetClassObject itself fails, the
// caller's pointer is not touched here.
HRESULT Create(REFCLSID classId, REFIID id, void** object) {
  IClassFactory* factory = nullptr;
  HRESULT hr = Host().GetClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, id, object);
  factory->Release();
  return hr;
}

TEST(PluginExports, AnswerAsTheHostExpects) {
  // S_FALSE tells COM to keep the library loaded.
  EXPECT_EQ(S_FALSE, Host().CanUnloadNow());
  EXPECT_EQ(E_NOTIMPL, Host().RegisterServer());
  for (const char* name : {"DllUnregisterServer", "DllInitClasses", "SfAudio_CellsToTime", "SfMemAlloc",
                           "_sfwaveformat_wfxcopyhelper"})
    EXPECT_NE(nullptr, GetProcAddress(Host().Module(), name)) << name;
  // GetProcAddress returns a generic function pointer; the step through void* avoids compiler
  // warnings about casting between unrelated function types.
  auto unregister = reinterpret_cast<HRESULT(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(Host().Module(), "DllUnregisterServer")));
  ASSERT_NE(nullptr, unregister);
  EXPECT_EQ(E_NOTIMPL, unregister());
}

// The class id is not judged at this stage: an unknown class still gets a factory and is turned
// down later, by CreateInstance. What is checked here is the interface, which must be
// IClassFactory or IUnknown in these cases.
TEST(PluginExports, GetClassObjectGivesAFactoryForAnyClass) {
  struct Case {
    const char* what;
    GUID classId;
    GUID id;
    HRESULT expected;
  } cases[] = {
      {"unknown class, IClassFactory", UnknownClass, IID_IClassFactory, S_OK},
      {"read class, IUnknown", CLSID_OrvaReadFileClass, IID_IUnknown, S_OK},
      {"read class, other interface", CLSID_OrvaReadFileClass, IID_ISfReadFileClass, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    // A non-null start value makes the failure case meaningful: a pointer left alone would still
    // be 1 and fail the null check below.
    void* object = reinterpret_cast<void*>(1);
    HRESULT hr = Host().GetClassObject(c.classId, c.id, &object);
    EXPECT_EQ(c.expected, hr) << c.what;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(nullptr, object) << c.what;
      // The caller holds the only reference.
      EXPECT_EQ(0u, static_cast<IUnknown*>(object)->Release()) << c.what;
    } else {
      EXPECT_EQ(nullptr, object) << c.what;
    }
  }
}

// The two known classes differ: the information object can be created as IUnknown, while the
// file-type class must be asked for by its own interface, although a later QueryInterface on it
// for IUnknown succeeds. An unknown class answers E_NOINTERFACE, not a class-not-available code.
TEST(PluginExports, CreateInstanceDecidesByClassAndInterface) {
  struct Case {
    const char* what;
    GUID classId;
    GUID id;
    HRESULT expected;
  } cases[] = {
      {"unknown class", UnknownClass, IID_IUnknown, E_NOINTERFACE},
      {"read class as IUnknown", CLSID_OrvaReadFileClass, IID_IUnknown, E_NOINTERFACE},
      {"read class", CLSID_OrvaReadFileClass, IID_ISfReadFileClass, S_OK},
      {"info as IUnknown", CLSID_OrvaPluginInfo, IID_IUnknown, S_OK},
      {"info", CLSID_OrvaPluginInfo, IID_ISfUnsharedFIOPluginInfo, S_OK},
      {"info as read class", CLSID_OrvaPluginInfo, IID_ISfReadFileClass, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    void* object = reinterpret_cast<void*>(1);
    HRESULT hr = Create(c.classId, c.id, &object);
    EXPECT_EQ(c.expected, hr) << c.what;
    if (SUCCEEDED(hr)) {
      ASSERT_NE(nullptr, object);
      // Release returns the count that is left, so 0 means the new object was handed over with
      // exactly one reference.
      EXPECT_EQ(0u, static_cast<IUnknown*>(object)->Release()) << c.what << ": count was not 1";
    } else {
      EXPECT_EQ(nullptr, object) << c.what;
    }
  }
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, Host().GetClassObject(UnknownClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  // The null out pointer is reported even for a class the factory could not make, so this check
  // comes before the class is judged.
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  factory->Release();
}

TEST(PluginInfo, NamesTheReadClass) {
  ISfUnsharedFIOPluginInfo* info = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_OrvaPluginInfo, IID_ISfUnsharedFIOPluginInfo, reinterpret_cast<void**>(&info)));
  LONG count = 0;
  EXPECT_EQ(S_OK, info->GetCount(&count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(E_INVALIDARG, info->GetCount(nullptr));
  EXPECT_EQ(S_OK, info->Reserved3());

  GUID classId = {};
  wchar_t name[64];
  int v[8];
  // 77 marks values the call did not write. It must differ from the expected results, or an
  // untouched output would pass unnoticed.
  for (int& x : v) x = 77;
  wmemset(name, L'#', 64);
  // The array has 64 characters but 63 are offered, so a write past the stated size lands on a '#'
  // that the loop below checks.
  ASSERT_EQ(S_OK, info->GetInfo(0, &classId, name, 63, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]));
  EXPECT_TRUE(SameId(CLSID_OrvaReadFileClass, classId));
  EXPECT_STREQ(L"Sony File Format SDK Example", name);
  // The name has 28 characters, at 0 to 27, and its terminator is at 28, so the untouched part
  // starts at 29.
  for (int i = 29; i < 64; ++i) ASSERT_EQ(L'#', name[i]) << "nothing past the terminator, character " << i;
  const int expected[8] = {48, 3, -1, -1, -1, -1, 77, 1};  // the seventh is left alone
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], v[i]) << "value " << i;

  wmemset(name, L'#', 64);
  // Outputs the host does not want may be null; the name is still written.
  ASSERT_EQ(S_OK, info->GetInfo(0, nullptr, name, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr));
  // The size counts the terminator: 5 leaves room for the four letters of "Sony" and a null, and
  // the sixth character stays '#'. Both strings are built with an explicit length because a
  // comparison that stops at the null would miss that last character.
  EXPECT_EQ(std::wstring(L"Sony\0#", 6), std::wstring(name, 6)) << "cut to fit the 5 characters and terminated";

  // With a count of 1 the valid index is 0, so 1 is the first past the end and -1 the nearest
  // below.
  for (LONG index : {1L, -1L}) {
    for (int& x : v) x = 77;
    EXPECT_EQ(E_INVALIDARG, info->GetInfo(index, &classId, name, 63, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                          &v[6], &v[7]))
        << index;
    EXPECT_EQ(77, v[0]) << "nothing written for index " << index;
  }
  EXPECT_EQ(0u, info->Release());
}

// A file-type class made with no control program window and no install folder.
ISfReadFileClass* NewFileClass() {
  ISfReadFileClass* fileClass = nullptr;
  // ASSERT macros return without a value and cannot be used in a function that returns a pointer.
  // A failure is therefore recorded here and the callers that go on to use the object assert that
  // it is not null.
  EXPECT_EQ(S_OK, Create(CLSID_OrvaReadFileClass, IID_ISfReadFileClass, reinterpret_cast<void**>(&fileClass)));
  return fileClass;
}

TEST(ReadFileClass, TellsTheHostWhatItReads) {
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  // Keys 10 and 0 have no text. The call still succeeds as a whole and nulls their slots; the
  // array starts uninitialised, so those nulls must come from the call.
  DWORD keys[] = {1, 2, 3, 4, 5, 6, 9, 10, 0};
  const wchar_t* expected[] = {L"MOV", L"DSLR Quicktime", L"", L"*.mov", L"DSLR Quicktime", L"Talvex Orva",
                               L"contact Talvex", nullptr, nullptr};
  BSTR texts[9];
  ASSERT_EQ(S_OK, fileClass->GetStrings(keys, 9, texts));
  for (int i = 0; i < 9; ++i) {
    if (expected[i]) {
      ASSERT_NE(nullptr, texts[i]) << "key " << keys[i];
      EXPECT_STREQ(expected[i], texts[i]) << "key " << keys[i];
    } else {
      EXPECT_EQ(nullptr, texts[i]) << "key " << keys[i];
    }
    // The caller owns the returned strings; SysFreeString accepts the null ones too.
    SysFreeString(texts[i]);
  }
  GUID type = {};
  EXPECT_EQ(S_OK, fileClass->GetTypeID(&type));
  EXPECT_TRUE(SameId(OrvaFileTypeId, type));
  // 99 is neither expected answer, so an output left unwritten would show.
  DWORD value = 99;
  EXPECT_EQ(S_OK, fileClass->GetAllowedStreamTypes(&value));
  EXPECT_EQ(3u, value);
  EXPECT_EQ(S_OK, fileClass->GetCaps(&value));
  EXPECT_EQ(0u, value);
  LONG index = 0;
  EXPECT_EQ(S_OK, fileClass->GetTypeIndex(&index));
  EXPECT_EQ(-1, index);
  // The type index is state of the object: -1 until the host sets one, then whatever was stored.
  EXPECT_EQ(S_OK, fileClass->SetTypeIndex(7));
  EXPECT_EQ(S_OK, fileClass->GetTypeIndex(&index));
  EXPECT_EQ(7, index);
  EXPECT_EQ(E_INVALIDARG, fileClass->GetTypeID(nullptr));
  EXPECT_EQ(E_NOTIMPL, fileClass->IsTypeFromId(&type));
  EXPECT_EQ(E_NOTIMPL, fileClass->GetStatus(nullptr));
  EXPECT_EQ(S_OK, fileClass->Reserved16());
  // The render side has its own tests (RenderClass_test.cpp).
  ISfRenderFileClass* render = nullptr;
  EXPECT_EQ(E_INVALIDARG, fileClass->GetRenderClass(nullptr));
  ASSERT_EQ(S_OK, fileClass->GetRenderClass(&render));
  ASSERT_NE(nullptr, render);
  // The render class comes back with one reference, which belongs to the caller.
  EXPECT_EQ(0u, render->Release());

  IUnknown* unknown = nullptr;
  EXPECT_EQ(S_OK, fileClass->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  // The successful query raised the count to 2, so giving that reference back leaves 1, the one
  // from NewFileClass.
  EXPECT_EQ(1u, unknown->Release());
  void* other = reinterpret_cast<void*>(5);
  EXPECT_EQ(E_NOINTERFACE, fileClass->QueryInterface(IID_ISfReadFile, &other));
  EXPECT_EQ(nullptr, other) << "a failed query nulls the out pointer";
  EXPECT_EQ(0u, fileClass->Release());
}

// Every object of the plug-in nulls the caller's pointer when it does not
// have the interface asked for.
TEST(PluginObjects, FailedQueriesNullTheOutPointer) {
  // An interface id that none of the five objects implements.
  const GUID Other = {0x76543210, 0xFEDC, 0xBA98, {8, 7, 6, 5, 4, 3, 2, 1}};
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, Host().GetClassObject(CLSID_OrvaReadFileClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  ISfUnsharedFIOPluginInfo* info = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_OrvaPluginInfo, IID_ISfUnsharedFIOPluginInfo, reinterpret_cast<void**>(&info)));
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  ISfReadFile* file = nullptr;
  // With flags 0 the path need not exist, which gives a read file to query without any movie on
  // disk.
  ASSERT_EQ(S_OK, fileClass->Open(&file, nullptr, nullptr, L"C:\\no\\such.mov", 0));
  ISfRenderFileClass* render = nullptr;
  ASSERT_EQ(S_OK, fileClass->GetRenderClass(&render));
  struct Case {
    const char* what;
    IUnknown* object;
  } cases[] = {{"class factory", factory}, {"plug-in information", info}, {"file-type class", fileClass},
               {"read file", file},        {"render class", render}};
  for (const auto& c : cases) {
    // The 5 must be gone after the call; a failed query that left it would hand the caller a wild
    // pointer.
    void* out = reinterpret_cast<void*>(5);
    EXPECT_EQ(E_NOINTERFACE, c.object->QueryInterface(Other, &out)) << c.what;
    EXPECT_EQ(nullptr, out) << c.what;
  }
  render->Release();
  file->Release();
  fileClass->Release();
  info->Release();
  factory->Release();
}

// Host threads share the class objects: eight threads adding and dropping
// references at once leave each object with exactly the reference it had.
TEST(PluginObjects, CountsSurviveEightThreads) {
  ISfUnsharedFIOPluginInfo* info = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_OrvaPluginInfo, IID_ISfUnsharedFIOPluginInfo, reinterpret_cast<void**>(&info)));
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  ISfRenderFileClass* render = nullptr;
  ASSERT_EQ(S_OK, fileClass->GetRenderClass(&render));
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, Host().GetClassObject(CLSID_OrvaReadFileClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  struct Case {
    const char* what;
    IUnknown* object;
  } cases[] = {{"file-type class", fileClass}, {"plug-in information", info}, {"render class", render},
               {"class factory", factory}};
  for (const auto& c : cases) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([object = c.object] {
        // Each thread pairs its calls, so the count never falls below the test's own reference.
        // Eight threads make 1.6 million pairs per object, enough that a plain, non-atomic counter
        // would very likely lose an update and end off its start value.
        for (int i = 0; i < 200000; ++i) {
          object->AddRef();
          object->Release();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // The count cannot be read directly: AddRef answering 2 shows it stood at 1. For the file-type
    // class this holds while the render class made from it is alive, so the render class is not
    // counted as one of its owners.
    EXPECT_EQ(2u, c.object->AddRef()) << c.what;
    EXPECT_EQ(1u, c.object->Release()) << c.what;
  }
  EXPECT_EQ(0u, factory->Release());
  EXPECT_EQ(0u, render->Release());
  EXPECT_EQ(0u, info->Release());
  EXPECT_EQ(0u, fileClass->Release());
}

TEST(ReadFileClass, KeepsOneReferenceToTheIOManager) {
  // Both managers live on the stack and start with one reference. The class must have given back
  // its own by the end of the scope, or it would be left pointing at a dead object.
  HostIOManager manager, second;
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  IUnknown* got = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(E_FAIL, fileClass->GetIOManager(&got)) << "none held yet";
  EXPECT_EQ(nullptr, got);
  fileClass->SetIOManager(&manager);
  // Setting the manager already held must not count twice: the total stays 2, the test's own and
  // the class's.
  fileClass->SetIOManager(&manager);
  EXPECT_EQ(2, manager.References()) << "the same manager again adds nothing";
  EXPECT_EQ(S_OK, fileClass->GetIOManager(&got));
  EXPECT_EQ(static_cast<IUnknown*>(&manager), got);
  // GetIOManager adds a reference for the caller. Without this release the manager would read 2
  // instead of 1 after the swap.
  got->Release();
  // Replacing the manager releases the old one, back to 1, and takes a reference on the new one,
  // up to 2.
  fileClass->SetIOManager(&second);
  EXPECT_EQ(1, manager.References());
  EXPECT_EQ(2, second.References());
  fileClass->Release();
  EXPECT_EQ(1, second.References()) << "released with the class";
}

TEST(ReadFileClass, ClaimsMoviesByBytesFourToSeven) {
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  // At least 16 bytes are needed, and bytes 4 to 7 must be "ftyp" or "wide" in lower case; the
  // same letters at offset 0 or 8 do not count. The literals are split after \x18 because the 'f'
  // that follows is a hex digit and would become part of the escape.
  struct Case {
    const char* bytes;
    LONG count;
    HRESULT expected;
  } cases[] = {
      {"\0\0\0\x18" "ftypqt  \0\0\0\0", 16, S_OK},
      {"\0\0\0\x08" "wide\0\0\0\0\0\0\0\0", 16, S_OK},
      {"\0\0\0\x18" "ftypqt  \0\0\0", 15, E_FAIL},
      {"\0\0\0\x18" "FTYPqt  \0\0\0\0", 16, E_FAIL},
      {"\0\0\0\x18" "moovftyp\0\0\0\0", 16, E_FAIL},
      {"ftyp\0\0\0\0\0\0\0\0\0\0\0\0", 16, E_FAIL},
  };
  // The .avi name shows that the extension plays no part. The message prints from byte 4 because
  // most of the literals begin with a zero byte, which would end the text at once.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, fileClass->IsType(L"ignored.avi", reinterpret_cast<const BYTE*>(c.bytes), c.count))
        << c.bytes + 4 << " / " << c.count;
  EXPECT_EQ(E_FAIL, fileClass->IsType(L"x.mov", nullptr, 16));

  TempFolder folder;
  // The same rules applied to a file that the class reads by itself. The contents carry explicit
  // lengths because they hold zero bytes, and short.mov has the right type at byte 4 but only 10
  // bytes.
  struct FileCase {
    const wchar_t* name;
    std::string contents;
    HRESULT expected;
  } files[] = {
      {L"movie.mov", std::string("\0\0\0\x18" "ftypqt  \0\0\0\0more", 20), S_OK},
      {L"wide.avi", std::string("\0\0\0\x08" "wide\0\0\0\0\0\0\0\0", 16), S_OK},
      {L"short.mov", std::string("\0\0\0\x18" "ftyp\0\0", 10), E_FAIL},
      {L"other.mov", std::string("RIFF\0\0\0\0AVI LIST", 16), E_FAIL},
  };
  for (const auto& f : files) {
    ASSERT_TRUE(WriteWholeFile(folder.Path() + f.name, f.contents));
    EXPECT_EQ(f.expected, fileClass->IsTypeSlow((folder.Path() + f.name).c_str()))
        << std::string(f.name, f.name + wcslen(f.name));
  }
  EXPECT_EQ(E_FAIL, fileClass->IsTypeSlow((folder.Path() + L"missing.mov").c_str()));
  fileClass->Release();
}

// A movie atom of one track with handler `handler` whose first sample
// description is width x height, after an 'ftyp' atom and a 'wide' atom.
std::string MovieBytes(const char* handler, int width, int height, bool cutShort = false) {
  auto atom = [](const char* type, const std::string& body) {
    // An atom's size is big-endian and includes its own 8-byte header, so an empty 'wide' atom is
    // written as 0, 0, 0, 8 and its name.
    const uint32_t size = static_cast<uint32_t>(body.size() + 8);
    std::string a = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    return a + type + body;
  };
  // The handler type sits 8 bytes into the body of 'hdlr'.
  std::string hdlr = std::string(8, '\0') + handler + std::string(12, '\0');
  std::string entry(78, '\0');
  // Width and height are big-endian 16-bit values at offsets 24 and 26 of the entry's body: 3840
  // is stored as 0x0F 0x00 and 2160 as 0x08 0x70.
  entry[24] = char(width >> 8), entry[25] = char(width), entry[26] = char(height >> 8), entry[27] = char(height);
  // Four bytes of version and flags, then a 32-bit entry count of 1.
  std::string stsd = std::string(7, '\0') + '\1' + atom("avc1", entry);
  std::string trak =
      atom("trak", atom("tkhd", std::string(84, '\0')) +
                       atom("mdia", atom("hdlr", hdlr) + atom("minf", atom("stbl", atom("stsd", stsd)))));
  // 'ftyp' takes 16 bytes and 'wide' 8, so 'moov' starts at byte 24. The late-movie test inserts
  // at that offset and must change with this layout.
  std::string movie = atom("ftyp", "qt  " + std::string(4, '\0')) + atom("wide", "") + atom("moov", trak);
  // The cut takes the end of the sample description and leaves the width and height bytes in
  // place, but the atoms now claim more bytes than there are.
  if (cutShort) movie.resize(movie.size() - 10);
  return movie;
}

// A movie the control program cannot serve at full size is left to the
// host's reader when its size can be read; one of unknown size is claimed.
TEST(ReadFileClass, MoviesTooLargeToServeAreNotClaimed) {
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  TempFolder folder;
  // The limit lies above 1920x1200 and below 2560x1440. The sound track carries the large size
  // too, yet is claimed, because a size counts only under a "vide" handler. The cut movie is
  // claimed as one of unknown size.
  const struct {
    const char* name;
    std::string bytes;
    HRESULT expected;
  } cases[] = {{"uhd", MovieBytes("vide", 3840, 2160), E_FAIL},
               {"qhd", MovieBytes("vide", 2560, 1440), E_FAIL},
               {"hd", MovieBytes("vide", 1920, 1080), S_OK},
               {"wuxga", MovieBytes("vide", 1920, 1200), S_OK},
               {"sound track only", MovieBytes("soun", 3840, 2160), S_OK},
               {"cut short", MovieBytes("vide", 3840, 2160, true), S_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole movie is passed here, so this check and the one on the file must agree.
    EXPECT_EQ(c.expected, fileClass->IsType(L"m.mov", reinterpret_cast<const BYTE*>(c.bytes.data()),
                                             static_cast<LONG>(c.bytes.size())));
    const std::wstring path = folder.Path() + L"m.mov";
    ASSERT_TRUE(WriteWholeFile(path, c.bytes));
    EXPECT_EQ(c.expected, fileClass->IsTypeSlow(path.c_str()));
  }
  // After the media, as cameras write it: only the file's own walk finds it.
  const std::string mdat(100000, 'x');
  std::string late = MovieBytes("vide", 3840, 2160);
  // The size bytes 0x000186A8 are 100008, the 100000 bytes of media plus the 8-byte header. 'moov'
  // moves from byte 24 to 100032, far outside the 4096 bytes given to IsType, which therefore
  // claims the movie, while IsTypeSlow can skip over the media and refuses it.
  late.insert(24, std::string({0, 1, char(0x86), char(0xA8)}) + "mdat" + mdat);
  EXPECT_EQ(S_OK, fileClass->IsType(L"m.mov", reinterpret_cast<const BYTE*>(late.data()), 4096));
  ASSERT_TRUE(WriteWholeFile(folder.Path() + L"late.mov", late));
  EXPECT_EQ(E_FAIL, fileClass->IsTypeSlow((folder.Path() + L"late.mov").c_str()));
  fileClass->Release();
}

TEST(ReadFileClass, OpenWithoutFlagGivesAnUnopenedReadFile) {
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  ISfReadFile* file = nullptr;
  ASSERT_EQ(S_OK, fileClass->Open(&file, nullptr, nullptr, L"C:\\no\\such.mov", 0));
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(1, file->IsFileClosed());
  wchar_t name[64] = {};
  EXPECT_EQ(S_OK, file->GetFileName(name, 64));
  EXPECT_STREQ(L"C:\\no\\such.mov", name);
  // The path has 14 characters and needs 15 with its terminator. A buffer that is too small is an
  // error here, unlike GetInfo, which cuts the name to fit.
  EXPECT_EQ(E_FAIL, file->GetFileName(name, 14)) << "a length equal to the name's";
  EXPECT_EQ(S_OK, file->GetFileName(name, 15));
  ISfReadFileClass* owner = nullptr;
  EXPECT_EQ(S_OK, file->GetFileClass(&owner));
  EXPECT_EQ(fileClass, owner);
  // GetFileClass added a reference for the caller.
  owner->Release();
  EXPECT_EQ(0u, file->Release());
  EXPECT_EQ(E_INVALIDARG, fileClass->Open(nullptr, nullptr, nullptr, L"x", 0));
  fileClass->Release();
}

TEST(ReadFileClass, OpeningAMissingFileShowsItsBoxAndFails) {
  ScopedBoxes boxes;
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  ISfReadFile* file = reinterpret_cast<ISfReadFile*>(1);
  // SfOpenFileNow makes Open open the movie at once, so the missing file fails here instead of
  // giving an unopened object.
  EXPECT_EQ(E_FAIL, fileClass->Open(&file, nullptr, nullptr, L"C:\\no\\such.mov", SfOpenFileNow));
  EXPECT_EQ(nullptr, file);
  ASSERT_TRUE(boxes.WaitFor(1));
  auto seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Orva Plug-in", seen[0].caption);
  EXPECT_EQ(L"Could not open file", seen[0].text);
  fileClass->Release();
  // The mutex is held while the box is up. A failure path that kept it would block later opens in
  // other host processes.
  EXPECT_TRUE(PluginMutexFree()) << "released on that way out";
}

TEST(ReadFileClass, AboutBoxNamesThePlugin) {
  ScopedBoxes boxes;
  ISfReadFileClass* fileClass = NewFileClass();
  ASSERT_NE(nullptr, fileClass);
  EXPECT_EQ(S_OK, fileClass->ShowAboutBox(nullptr));
  // There is no wait as in the missing-file test: the box must have been recorded by the time
  // ShowAboutBox returns.
  auto seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"About", seen[0].caption);
  EXPECT_EQ(L"Talvex Corvalin Vegas Plugin", seen[0].text);
  fileClass->Release();
}

// Building the class starts OrvaControl.exe from InstallPath only when no
// window titled "Orva" exists. The stand-in program leaves a mark beside itself.
TEST(ReadFileClass, StartsTheControlProgramFromTheInstallFolder) {
  RegistryScope scope({{HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva"}});
  std::wstring folder = WindowsPath(ORVA_FAKE_CONTROL_DIR);
  std::wstring mark = folder + L"\\started.txt";
  // A mark left by an earlier run would pass for a start in this one.
  DeleteFileW(mark.c_str());
  // A window with this title would keep the class from starting anything, and the positive step
  // below would fail for the wrong reason.
  ASSERT_EQ(nullptr, FindWindowW(nullptr, L"Orva"));

  NewFileClass()->Release();  // no InstallPath: nothing starts
  // That nothing starts can only be seen by giving it time to happen.
  Sleep(500);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(mark.c_str()));

  // A raw REG_SZ value is stored with its terminator, hence the added null. The flag selects the
  // 64-bit registry view, which a 32-bit process would not reach by default.
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva", L"InstallPath", folder + L'\0', REG_SZ,
                            KEY_WOW64_64KEY));
  NewFileClass()->Release();
  bool started = false;
  // Polls for up to about 10 seconds, as the program starts on its own time.
  for (int i = 0; i < 100 && !started; ++i, Sleep(100))
    started = GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_TRUE(started) << "OrvaControl.exe not started from the install folder";
  // The last step again takes the absence of the mark as its proof.
  DeleteFileW(mark.c_str());

  // With the window present nothing starts.
  HWND window = CreateWindowW(L"STATIC", L"Orva", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The window is never shown; FindWindow finds hidden top-level windows too.
  ASSERT_NE(nullptr, window);
  // InstallPath is still set, so the window is the one thing that changed since the successful
  // start.
  NewFileClass()->Release();
  Sleep(1000);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(mark.c_str()));
  DestroyWindow(window);
}

}  // namespace
