// The class library's title of a program under the code page of a Japanese
// system (932), where the second byte of a character can be the byte of '\':
// a module named 予定表 (97 5C 92 E8 95 5C) is titled 予定表.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "AppObject.h"
#include "TestCodePage.h"
#include "TestFiles.h"

namespace {

class Library : public AppObject {
 public:
  bool InitInstance() override { return false; }
};

std::string CodePageText(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &bytes[0], n, nullptr, nullptr);
  return bytes;
}

TEST(ClassLibCodePage, AModuleIsTitledByItsWholeName) {
  ASSERT_TRUE(RunsUnderTestCodePage());
  const std::wstring name = L"\x4E88\x5B9A\x8868";  // 予定表
  ASSERT_EQ(std::string("\x97\x5C\x92\xE8\x95\x5C"), CodePageText(name));
  // Any library will do: mapped without its references, none of its code runs.
  TempFolder folder;
  const std::string library = ORVA_ANY_DLL;
  const std::wstring copy = folder.Path() + name + L".take.dll";
  ASSERT_TRUE(CopyFileW(std::wstring(library.begin(), library.end()).c_str(), copy.c_str(), FALSE)) << GetLastError();
  HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(nullptr, module) << GetLastError();
  {
    Library library;
    library.AttachModule(module);
    EXPECT_EQ(CodePageText(name + L".take"), library.Title());
  }
  FreeLibrary(module);
}

}  // namespace
