/*
 * Checks registry values that are kept as text: numbers are written as decimal text and converted
 * back on reading. Raw helpers plant or show the stored data, so that the functions under test are
 * not checked only against each other. A RegistryScope is set up before the first write in each
 * test, and the test key is expected to be absent at that point. The last test covers
 * CZorRegistry, an object that remembers its root and sub-key after Close.
 */
#include "RegistryValues.h"

#include <gtest/gtest.h>

#include "CZorRegistry.h"
#include "RegistryScope.h"
#include "SharedTestText.h"

namespace {
// The same key in two character types, wide for the raw helpers and TCHAR for the code under test;
// the two texts must stay equal.
const wchar_t* const kKeyW = L"SOFTWARE\\TALVEX\\OrvaRegistryTest";
const TCHAR* const kKey = _T("SOFTWARE\\TALVEX\\OrvaRegistryTest");

std::wstring Stored(const wchar_t* name, DWORD* type = nullptr) {
  // A marker, so that a value that was not read cannot pass for the stored empty text expected of
  // Empty.
  std::wstring data = L"<missing>";
  ReadRawValue(HKEY_CURRENT_USER, kKeyW, name, &data, type);
  return data;
}
}  // namespace

TEST(RegistryValues, WritesDecimalTextWithoutTerminator) {
  RegistryScope scope({{HKEY_CURRENT_USER, kKeyW}});
  EXPECT_EQ(WriteRegistryInt(_T("Minus"), -7, kKey), RegistryOk);
  DWORD type = 0;
  EXPECT_EQ(Stored(L"Minus", &type), L"-7");
  // Even a number is stored as text: -7 becomes the two characters of a REG_SZ.
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(ReadRegistryInt(_T("Minus"), kKey), -7);

  double real = 2.5;
  EXPECT_EQ(WriteRegistryValue(HKEY_CURRENT_USER, &real, RegistryTypeDouble, 0, _T("Real"), kKey), RegistryOk);
  EXPECT_EQ(Stored(L"Real"), L"2.5");
  EXPECT_EQ(WriteRegistryString(_T("Folder"), _T("D:\\out"), kKey), RegistryOk);
  EXPECT_EQ(Stored(L"Folder"), L"D:\\out");
  EXPECT_EQ(WriteRegistryString(_T("Empty"), _T(""), kKey), RegistryOk);
  EXPECT_EQ(Stored(L"Empty"), L"");
  // Text is cut to 1023 characters.
  Text huge(2000, _T('h'));
  EXPECT_EQ(WriteRegistryString(_T("Huge"), huge.c_str(), kKey), RegistryOk);
  // One character less than a read accepts: a planted value of RegistryValueMax characters still
  // reads in full in the next test.
  EXPECT_EQ(Stored(L"Huge"), std::wstring(RegistryValueMax - 1, L'h'));
}

TEST(RegistryValues, ReadsWithOrWithoutTerminatorAndReportsWhatIsMissing) {
  RegistryScope scope({{HKEY_CURRENT_USER, kKeyW}});
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Bare", L"42"));
  // The explicit length 3 keeps the zero in the data; without it the constructor would stop after
  // 42.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Zeroed", std::wstring(L"42\0", 3)));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Mixed", L"12abc"));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Letters", L"abc"));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Real", L"0.25"));
  // One character over the limit: the read reports this value as missing, with an empty text and
  // length 0, instead of cutting it.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"TooBig", std::wstring(RegistryValueMax + 1, L'x')));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Biggest", std::wstring(RegistryValueMax, L'y')));

  struct Case {
    const TCHAR* name;
    int result;
    Text text;
    int asInt;
  } cases[] = {
      {_T("Bare"), RegistryOk, _T("42"), 42},
      {_T("Zeroed"), RegistryOk, _T("42"), 42},
      {_T("Mixed"), RegistryOk, _T("12abc"), 12},
      {_T("Letters"), RegistryOk, _T("abc"), 0},
      {_T("Missing"), RegistryValueMissing, _T(""), 0},
      {_T("TooBig"), RegistryValueMissing, _T(""), 0},
      {_T("Biggest"), RegistryOk, Text(RegistryValueMax, _T('y')), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Text(c.name)));
    TCHAR text[RegistryValueMax + 1];
    // Starts at 99, so a failed read has to set it to 0 itself.
    DWORD length = 99;
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, text, RegistryTypeText, &length, c.name, kKey), c.result);
    EXPECT_EQ(Text(text), c.text);
    if (c.result != RegistryOk) {
      EXPECT_EQ(length, 0u);
    }
    // A missing value gives 0 just as abc does, so this result alone does not tell them apart.
    EXPECT_EQ(ReadRegistryInt(c.name, kKey), c.asInt);
    QelString out(_T("previous"));
    EXPECT_EQ(Text(ReadRegistryString(c.name, out, kKey)), c.text);
  }

  // Text, long and double go through the same parameter as an address, so the type code has to
  // match the variable: RegistryTypeInt goes with a long.
  long number = 5;
  DWORD length = 0;
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, &number, RegistryTypeInt, &length, _T("Bare"), kKey), RegistryOk);
  EXPECT_EQ(number, 42);
  double real = 0;
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, &real, RegistryTypeDouble, &length, _T("Real"), kKey), RegistryOk);
  EXPECT_EQ(real, 0.25);
  // Nothing to convert: the out value stays.
  number = 5;
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, &number, RegistryTypeInt, &length, _T("Missing"), kKey),
            RegistryValueMissing);
  EXPECT_EQ(number, 5);
  TCHAR text[RegistryValueMax + 1];
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, text, RegistryTypeText, &length, _T("Bare"),
                              _T("SOFTWARE\\TALVEX\\OrvaNoSuchKey")),
            RegistryKeyMissing);
  EXPECT_EQ(length, 0u);
}

TEST(RegistryValues, KeyExistsAndThe64BitView) {
  RegistryScope scope({{HKEY_CURRENT_USER, kKeyW}, {HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\OrvaViewTest"}});
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, _T("SOFTWARE\\TALVEX"), _T("OrvaRegistryTest")));
  WriteRegistryInt(_T("X"), 1, kKey);
  EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, _T("SOFTWARE\\TALVEX"), _T("OrvaRegistryTest")));
  EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, kKey, nullptr));
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, kKey, _T("Deeper")));

  // Writing below HKEY_LOCAL_MACHINE normally needs elevated rights. Both the write and the read
  // name the 64-bit view, because a 32-bit process would otherwise be sent to a separate 32-bit
  // view of SOFTWARE.
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TALVEX\\OrvaViewTest", L"InstallPath", L"C:\\Orva",
                            REG_SZ, KEY_WOW64_64KEY));
  TCHAR text[RegistryValueMax + 1];
  DWORD length = 0;
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, text, RegistryTypeText, &length, _T("InstallPath"),
                              _T("SOFTWARE\\TALVEX\\OrvaViewTest"), KEY_WOW64_64KEY),
            RegistryOk);
  EXPECT_EQ(Text(text), _T("C:\\Orva"));
}

TEST(CZorRegistry, OpensReadsAndKeepsRootAndSubKey) {
  RegistryScope scope({{HKEY_CURRENT_USER, kKeyW}});
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Name", std::wstring(L"value\0", 6)));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Long", std::wstring(ZorRegistryStringMax + 1, L'l')));
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kKeyW, L"Edge", std::wstring(ZorRegistryStringMax, L'e')));

  // An empty sub-key opens nothing, but the root is kept: the Open below passes null for it.
  CZorRegistry empty(HKEY_CURRENT_USER, _T(""));
  EXPECT_FALSE(empty.IsOpen());
  QelString out;
  EXPECT_FALSE(empty.ReadString(_T("Name"), out));
  ASSERT_TRUE(empty.Open(kKey, nullptr, true));
  EXPECT_TRUE(empty.ReadString(_T("Name"), out));
  EXPECT_STREQ(out.Text(), _T("value"));
  empty.Close();
  EXPECT_FALSE(empty.IsOpen());
  // Null arguments: the kept root and sub-key.
  ASSERT_TRUE(empty.Open());
  EXPECT_FALSE(empty.ReadString(_T("Long"), out));
  EXPECT_TRUE(empty.ReadString(_T("Edge"), out));
  EXPECT_EQ(out.Length(), ZorRegistryStringMax);
  EXPECT_FALSE(empty.ReadString(_T("Missing"), out));

  CZorRegistry atOnce(HKEY_CURRENT_USER, kKey);
  EXPECT_TRUE(atOnce.IsOpen());
  CZorRegistry missing(HKEY_CURRENT_USER, _T("SOFTWARE\\TALVEX\\OrvaNoSuchKey"));
  EXPECT_FALSE(missing.IsOpen());
  // A failed open leaves the object usable: OpenForWrite succeeds afterwards because the raw
  // writes above already created kKey.
  CZorRegistry writer(HKEY_CURRENT_USER, _T("SOFTWARE\\TALVEX\\OrvaNoSuchKey"), 0, true);
  EXPECT_FALSE(writer.IsOpen()) << "OpenForWrite does not create keys";
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, _T("SOFTWARE\\TALVEX\\OrvaNoSuchKey"), nullptr));
  EXPECT_TRUE(writer.OpenForWrite(kKey));
}
