// The render side the host asks the file-type class for: its templates, a
// render file that renders nothing, and the resources of the render pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "ChildProcess.h"
#include "PluginPaths.h"
#include "RegistryScope.h"
#include "SfAlloc.h"
#include "SfIds.h"
#include "TestFiles.h"

namespace {

const GUID TemplateIds[] = {
    {0x34C844B1, 0xBDD7, 0x44B8, {0x8C, 0xF3, 0xB6, 0x82, 0x8F, 0xB9, 0x1F, 0xB3}},
    {0xC777FB1A, 0x8D2A, 0x45C3, {0x8E, 0xC5, 0x09, 0xD7, 0xF3, 0xA2, 0x34, 0x19}},
    {0x5FBD0437, 0xDAEF, 0x4B83, {0x97, 0x2F, 0x08, 0xC6, 0x24, 0x55, 0xB0, 0x32}},
};
const GUID RenderTypeId = {0x1AE5AA08, 0xB1C9, 0x43F5, {0x9F, 0x67, 0x0F, 0x4D, 0x64, 0xD3, 0x35, 0x1C}};

// The template block's fixed part as the host reads it.
DWORD Field(const void* block, size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, static_cast<const BYTE*>(block) + offset, sizeof(value));
  return value;
}
const wchar_t* Text(const void* block, size_t offsetField) {
  return reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(block) + Field(block, offsetField));
}

class RenderClass : public ::testing::Test {
 protected:
  void SetUp() override {
    ISfReadFileClass* fileClass = nullptr;
    ASSERT_EQ(S_OK, Host().CreateFileClass(&fileClass));
    ASSERT_EQ(S_OK, fileClass->GetRenderClass(&render_));
    fileClass->Release();
    ASSERT_NE(nullptr, render_);
  }
  void TearDown() override {
    if (render_) render_->Release();
  }

  // No InstallPath: the file-type class starts no control program.
  RegistryScope registry_{{HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva"}};
  ISfRenderFileClass* render_ = nullptr;
};

TEST_F(RenderClass, NamesItsTypeAndFindsItsThreeTemplates) {
  GUID type = {};
  EXPECT_EQ(S_OK, render_->GetTypeID(&type));
  EXPECT_TRUE(SameId(RenderTypeId, type));
  for (LONG i = 0; i < 3; ++i) {
    LONG position = -1;
    EXPECT_EQ(S_OK, render_->FindTemplate(&TemplateIds[i], &position));
    EXPECT_EQ(i, position);
  }
  LONG position = -1;
  EXPECT_EQ(E_FAIL, render_->FindTemplate(&RenderTypeId, &position));
  EXPECT_EQ(E_INVALIDARG, render_->FindTemplate(nullptr, &position));
  EXPECT_EQ(E_INVALIDARG, render_->FindTemplate(&TemplateIds[0], nullptr));
  DWORD types = 0;
  EXPECT_EQ(S_OK, render_->GetRequiredStreamTypes(&types));
  EXPECT_EQ(3u, types);
  // The I/O manager handed over by the file-type class comes back.
  IUnknown* manager = nullptr;
  EXPECT_EQ(S_OK, render_->GetIOManager(&manager));
  ASSERT_NE(nullptr, manager);
  manager->Release();
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, render_->QueryInterface(IID_ISfReadFileClass, &other));
  EXPECT_EQ(nullptr, other);
}

TEST_F(RenderClass, TemplateBlocksCarryTheirSizeVersionAndTexts) {
  void* block = nullptr;
  ASSERT_EQ(S_OK, render_->AllocTemplate(&block, 100, L"Name", L"Desc"));
  EXPECT_EQ(540u + 100 + 10 + 10, Field(block, 0));
  EXPECT_EQ(0x2020000u, Field(block, 4));
  EXPECT_EQ(100u, Field(block, 8));
  EXPECT_STREQ(L"Name", Text(block, 12));
  EXPECT_STREQ(L"Desc", Text(block, 16));
  // The data rate of a render file made with it: the integers at 60 and 260.
  DWORD audioRate = 1536000, videoRate = 25000000;
  std::memcpy(static_cast<BYTE*>(block) + 60, &audioRate, 4);
  std::memcpy(static_cast<BYTE*>(block) + 260, &videoRate, 4);

  void* project = nullptr;
  EXPECT_EQ(E_INVALIDARG, render_->CreateTemplate(&project, block, 1));
  EXPECT_EQ(E_POINTER, render_->CreateTemplate(nullptr, block, 2));
  ASSERT_EQ(S_OK, render_->CreateTemplate(&project, block, 2));
  EXPECT_STREQ(L"Project Settings", Text(project, 12));
  EXPECT_STREQ(L"Render Audio and Video", Text(project, 16));
  EXPECT_EQ(16u, Field(project, 8));
  GUID type;
  std::memcpy(&type, static_cast<BYTE*>(project) + 20, sizeof(type));
  EXPECT_TRUE(SameId(RenderTypeId, type));
  EXPECT_EQ(audioRate, Field(project, 60));
  EXPECT_EQ(videoRate, Field(project, 260));

  void* file = nullptr;
  ASSERT_EQ(S_OK, render_->CreateRenderFile(&file, L"C:\\out.avi", 0, nullptr, project));
  ISfRenderFile* renderFile = static_cast<ISfRenderFile*>(file);
  LONG rate = 0;
  EXPECT_EQ(S_OK, renderFile->GetDataRate(&rate));
  EXPECT_EQ(static_cast<LONG>(audioRate + videoRate), rate);
  ISfRenderFileClass* owner = nullptr;
  EXPECT_EQ(S_OK, renderFile->GetFileClass(&owner));
  EXPECT_EQ(render_, owner);
  renderFile->Release();
  SfMemFree(project);
  SfMemFree(block);
}

// A copy has the size asked for; it takes no more of the source than the
// source says it holds, and the rates the copy lacks come from the source.
// Its texts are the source's where they fit in the copy whole; a text that
// does not fit is named by no offset (0), never by one past the copy's end.
TEST_F(RenderClass, CopiesOfTemplatesTakeTheirSizeAndNothingPastTheSource) {
  void* source = nullptr;
  ASSERT_EQ(S_OK, render_->CreateTemplate(&source, nullptr, 2));
  const DWORD sourceSize = Field(source, 0);
  const DWORD nameEnd = Field(source, 12) + sizeof(L"Project Settings");
  void* copy = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_INVALIDARG, render_->CopyTemplate(&copy, 539, source)) << "smaller than the fixed part";
  EXPECT_EQ(nullptr, copy);
  EXPECT_EQ(E_INVALIDARG, render_->CopyTemplate(&copy, 1000, nullptr));
  EXPECT_EQ(E_POINTER, render_->CopyTemplate(nullptr, 1000, source));
  const struct {
    LONG size;
    bool name, description;  // kept
  } cases[] = {{LONG(sourceSize) + 200, true, true}, {LONG(sourceSize), true, true}, {LONG(sourceSize) - 2, true, false},
               {LONG(nameEnd), true, false},         {LONG(nameEnd) - 1, false, false}, {556, false, false},
               {540, false, false}};
  for (const auto& c : cases) {
    const LONG size = c.size;
    SCOPED_TRACE(size);
    ASSERT_EQ(S_OK, render_->CopyTemplate(&copy, size, source));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(static_cast<DWORD>(size), Field(copy, 0));
    const size_t same = std::min<size_t>(static_cast<size_t>(size), sourceSize);
    EXPECT_EQ(0, std::memcmp(static_cast<const BYTE*>(copy) + 4, static_cast<const BYTE*>(source) + 4, 8));
    EXPECT_EQ(0, std::memcmp(static_cast<const BYTE*>(copy) + 20, static_cast<const BYTE*>(source) + 20, same - 20));
    EXPECT_EQ(c.name ? Field(source, 12) : 0u, Field(copy, 12));
    EXPECT_EQ(c.description ? Field(source, 16) : 0u, Field(copy, 16));
    if (c.name) {
      EXPECT_STREQ(L"Project Settings", Text(copy, 12));
    }
    if (c.description) {
      EXPECT_STREQ(L"Render Audio and Video", Text(copy, 16));
    }
    EXPECT_EQ(Field(source, 60), Field(copy, 60));
    EXPECT_EQ(Field(source, 260), Field(copy, 260));
    SfMemFree(copy);
  }
  // GetPreset only logs.
  EXPECT_EQ(S_OK, render_->GetPreset(nullptr));
  SfMemFree(source);
}

TEST_F(RenderClass, RenderLogsAndWritesNothing) {
  TempFolder temp;
  std::wstring output = temp.Path() + L"render.avi";
  void* project = nullptr;
  ASSERT_EQ(S_OK, render_->CreateTemplate(&project, nullptr, 2));
  void* file = nullptr;
  ASSERT_EQ(S_OK, render_->CreateRenderFile(&file, output.c_str(), 0, nullptr, project));
  ISfRenderFile* renderFile = static_cast<ISfRenderFile*>(file);
  wchar_t name[MAX_PATH] = L"";
  EXPECT_EQ(S_OK, renderFile->GetFileName(name, MAX_PATH));
  EXPECT_EQ(output, name);
  // A short buffer gets the start of the name, terminated, and nothing past it.
  wchar_t cut[8];
  std::fill(std::begin(cut), std::end(cut), L'#');
  EXPECT_EQ(S_OK, renderFile->GetFileName(cut, 5));
  EXPECT_EQ(output.substr(0, 4), std::wstring(cut));
  EXPECT_EQ(L'#', cut[5]);
  const GUID other = {0x76543210, 0xFEDC, 0xBA98, {8, 7, 6, 5, 4, 3, 2, 1}};
  void* unknown = reinterpret_cast<void*>(5);
  EXPECT_EQ(E_NOINTERFACE, renderFile->QueryInterface(other, &unknown));
  EXPECT_EQ(nullptr, unknown);
  std::string logBefore;
  ReadWholeFile(L"C:\\OrvaVegas90.log", &logBefore);
  EXPECT_EQ(S_OK, renderFile->Render());
  std::string log;
  ASSERT_TRUE(ReadWholeFile(L"C:\\OrvaVegas90.log", &log));
  ASSERT_GE(log.size(), logBefore.size());
  EXPECT_NE(std::string::npos, log.find("CRenderFile::Render", logBefore.size())) << "Render logs its call";
  EXPECT_EQ(E_UNEXPECTED, renderFile->SetupStreamWriters());
  // Without stream writers there is nothing to write: no output file.
  EXPECT_EQ(E_UNEXPECTED, renderFile->OpenOutput());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(output.c_str()));
  renderFile->Release();

  // A render file without a template has nothing to render.
  ASSERT_EQ(S_OK, render_->CreateRenderFile(&file, output.c_str(), 0, nullptr, nullptr));
  renderFile = static_cast<ISfRenderFile*>(file);
  EXPECT_EQ(E_UNEXPECTED, renderFile->Render());
  LONG rate = 0;
  EXPECT_EQ(E_FAIL, renderFile->GetDataRate(&rate));
  renderFile->Release();
  SfMemFree(project);
}

TEST_F(RenderClass, ReadClassComesBackWithTheSameManager) {
  ISfReadFileClass* readClass = nullptr;
  ASSERT_EQ(S_OK, render_->GetReadClass(&readClass));
  ASSERT_NE(nullptr, readClass);
  IUnknown* manager = nullptr;
  EXPECT_EQ(S_OK, readClass->GetIOManager(&manager));
  if (manager) manager->Release();
  readClass->Release();
}

// A read class made by the render class is a file-type class like any
// other: with no window titled "Orva" it starts the control program.
TEST_F(RenderClass, ReadClassStartsTheControlProgram) {
  std::wstring folder = WindowsPath(ORVA_FAKE_CONTROL_DIR);
  std::wstring mark = folder + L"\\started.txt";
  DeleteFileW(mark.c_str());
  ASSERT_EQ(nullptr, FindWindowW(nullptr, L"Orva"));
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva", L"InstallPath", folder + L'\0'));
  ISfReadFileClass* readClass = nullptr;
  ASSERT_EQ(S_OK, render_->GetReadClass(&readClass));
  readClass->Release();
  bool started = false;
  for (int i = 0; i < 100 && !started; ++i, Sleep(100))
    started = GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_TRUE(started) << "OrvaControl.exe not started from the install folder";
  DeleteFileW(mark.c_str());
}

TEST(RenderPages, ResourcesLieInTheLibrary) {
  HMODULE plugin = Host().Module();
  ASSERT_NE(nullptr, plugin);
  const struct {
    int id;
    WORD width, height;
    const wchar_t* checkBox;
  } pages[] = {{791, 246, 105, L"&Include audio"}, {792, 253, 235, L"&Include video"}};
  for (const auto& page : pages) {
    HRSRC found = FindResourceW(plugin, MAKEINTRESOURCEW(page.id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    ASSERT_NE(nullptr, found) << page.id;
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(plugin, found)));
    DWORD size = SizeofResource(plugin, found);
    ASSERT_GT(size, 26u);
    // An extended dialog template: signature 0xFFFF, then the size at 22.
    WORD signature, width, height;
    std::memcpy(&signature, bytes + 2, 2);
    std::memcpy(&width, bytes + 22, 2);
    std::memcpy(&height, bytes + 24, 2);
    EXPECT_EQ(0xFFFF, signature);
    EXPECT_EQ(page.width, width);
    EXPECT_EQ(page.height, height);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes), size / 2);
    EXPECT_NE(std::wstring::npos, text.find(page.checkBox)) << page.id;
    EXPECT_NE(std::wstring::npos, text.find(L"MS Shell Dlg")) << page.id;
  }
  wchar_t text[32] = L"";
  EXPECT_EQ(5, LoadStringW(plugin, 1, text, 32));
  EXPECT_STREQ(L"Video", text);
  EXPECT_EQ(5, LoadStringW(plugin, 2, text, 32));
  EXPECT_STREQ(L"Audio", text);
}

// The harness's own render command: the host's road, in its own process. It
// ends with 0 only when it found the three templates and rendered nothing.
TEST(RenderPages, HarnessRendersNothing) {
  RegistryScope registry{{HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\Orva"}};
  TempFolder temp;
  std::wstring output = temp.Path() + L"harness.avi";
  ChildProcess harness;
  ASSERT_TRUE(harness.Start(HarnessPath(), L"\"" + PluginDllPath() + L"\" render \"" + output + L"\""));
  DWORD code = 1;
  ASSERT_TRUE(harness.WaitForExit(30000, &code));
  EXPECT_EQ(0u, code);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(output.c_str()));
}

}  // namespace
