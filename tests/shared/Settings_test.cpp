/*
 * Checks the settings code at two levels: Preferences, a record of named texts held in memory, and
 * the Orva settings, whose values live in the registry. A record gets its keys through Set, and
 * the setters and Load then change only keys that exist. The registry tests plant values, let the
 * defaults be written or the readers run, and look at the outcome under the same key.
 */
#include <gtest/gtest.h>

#include "OrvaSettings.h"
#include "ProductTables.h"
#include "RegistryScope.h"
#include "RegistryValues.h"
#include "SharedTestText.h"
#include "TestFiles.h"

namespace {
const wchar_t* const kOrvaKeyW = L"SOFTWARE\\TALVEX\\Orva";

// A record with known keys for the Preferences operations.
class TestRecord : public Preferences {
 public:
  TestRecord() {
    Set(_T("Alpha"), _T("1"));
    Set(_T("Beta"), _T("two"));
    Set(_T("Gamma"), _T(""));
  }
};

}  // namespace

TEST(Preferences, SetAddsOnlyNewKeysAndSettersChangeOnlyExistingOnes) {
  TestRecord record;
  // Set does nothing for a key that exists, so Alpha keeps 1 until SetInt changes it.
  record.Set(_T("Alpha"), _T("changed"));
  EXPECT_STREQ(record.Get(_T("Alpha"))->Text(), _T("1"));
  record.SetInt(_T("Alpha"), -3);
  record.SetString(_T("Beta"), _T("three"));
  record.SetValue(_T("Gamma"), _T("g"));
  // Delta was never added with Set, so both calls leave the record at three keys.
  record.SetInt(_T("Delta"), 4);
  record.SetValue(_T("Delta"), _T("d"));
  EXPECT_EQ(record.Get(_T("Delta")), nullptr);
  EXPECT_EQ(record.GetCount(), 3);
  auto want = std::vector<std::pair<Text, Text>>{{_T("Alpha"), _T("-3")}, {_T("Beta"), _T("three")}, {_T("Gamma"), _T("g")}};
  EXPECT_EQ(Entries(record), want);

  Preferences none;
  // Left without a value: on an empty record only the false result of GetFirst may be used.
  QelString* key;
  QelString* value;
  EXPECT_FALSE(none.GetFirst(&key, &value));
  EXPECT_EQ(none.Get(_T("Anything")), nullptr);
}

TEST(Preferences, LoadSetsKnownKeysFromNameValueLines) {
  TempFolder folder;
  std::wstring path = folder.Path() + L"prefs.txt";
  // A line is split at its first equals sign and the blanks around both sides go: Beta receives x
  // = y and Alpha 10. The unknown key, the line without a name and the one without an equals sign
  // are skipped.
  ASSERT_TRUE(WriteWholeFile(path, "  Alpha =  10  \n\tBeta=x = y\nUnknown = 5\n = nameless\nno equals\nGamma=\n"));
  TestRecord record;
  record.Load(FromWide(path).c_str());
  auto want = std::vector<std::pair<Text, Text>>{{_T("Alpha"), _T("10")}, {_T("Beta"), _T("x = y")}, {_T("Gamma"), _T("")}};
  EXPECT_EQ(Entries(record), want);
  TestRecord untouched;
  // A file that is not there leaves the record's values alone.
  untouched.Load(FromWide(folder.Path() + L"missing.txt").c_str());
  EXPECT_STREQ(untouched.Get(_T("Alpha"))->Text(), _T("1"));
}

// UseProxy alone decides: when it is missing or empty, all eight defaults are written, even over a
// Quality of 1; when it holds 0, nothing is written.
TEST(OrvaSettings, FirstRunWritesTheEightDefaults) {
  struct Case {
    const char* name;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> before;
    bool writes;
  } cases[] = {
      {"fresh profile", {}, true},
      {"UseProxy deleted while Quality is 1", {{L"Quality", L"1"}, {L"UseComputerRGB", L"1"}}, true},
      {"UseProxy empty", {{L"UseProxy", L""}, {L"Quality", L"1"}}, true},
      {"UseProxy present", {{L"UseProxy", L"0"}, {L"Quality", L"1"}}, false},
  };
  const std::vector<std::pair<const wchar_t*, const wchar_t*>> defaults = {
      {L"Quality", L"0"},      {L"UseProxy", L"1"},    {L"ProxyFrameSize", L"2"}, {L"ManualControl", L"1"},
      {L"MarkFrameRed", L"1"}, {L"YuvMarkMode", L"0"}, {L"Yuv10BitMode", L"0"},   {L"ProxyHighPriority", L"0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryScope scope({{HKEY_CURRENT_USER, kOrvaKeyW}});
    for (const auto& value : c.before) ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kOrvaKeyW, value.first, value.second));
    WriteOrvaDefaultsIfMissing();
    std::wstring data;
    if (c.writes) {
      for (const auto& value : defaults) {
        ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, kOrvaKeyW, value.first, &data)) << Narrow(value.first);
        EXPECT_EQ(data, value.second) << "value " << Narrow(value.first);
      }
    } else {
      ASSERT_TRUE(ReadRawValue(HKEY_CURRENT_USER, kOrvaKeyW, L"Quality", &data));
      EXPECT_EQ(data, L"1");
      EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, kOrvaKeyW, L"ProxyFrameSize", &data));
    }
    EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, kOrvaKeyW, L"ProxyOutputFolder", &data));
    // UseComputerRGB is not among the defaults, so it exists afterwards only where the case
    // planted it. The size is tested first because before[1] does not exist in the fresh profile.
    bool hadRgb = c.before.size() == 2 && std::wstring(c.before[1].first) == L"UseComputerRGB";
    EXPECT_EQ(ReadRawValue(HKEY_CURRENT_USER, kOrvaKeyW, L"UseComputerRGB", &data), hadRgb);
  }
}

TEST(OrvaSettings, ReadersSeeValuesAndInstallPath) {
  RegistryScope scope({{HKEY_CURRENT_USER, kOrvaKeyW}, {HKEY_LOCAL_MACHINE, kOrvaKeyW}});
  OrvaSettings settings;
  EXPECT_STREQ(settings.GetKey(), _T("SOFTWARE\\TALVEX\\Orva"));
  EXPECT_EQ(settings.GetCount(), 0);
  settings.WriteDefaults();
  EXPECT_EQ(ReadRegistryInt(SettingProxyFrameSize, OrvaSettingsKey), 2);
  // Not one of the defaults, so 0 is the answer for a missing value.
  EXPECT_EQ(ReadRegistryInt(SettingUseComputerRGB, OrvaSettingsKey), 0);
  QelString folder;
  EXPECT_STREQ(ReadRegistryString(SettingProxyOutputFolder, folder, OrvaSettingsKey), _T(""));

  QelString install(_T("stale"));
  EXPECT_STREQ(ReadInstallPath(install, ProductOrva), _T(""));
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, kOrvaKeyW, L"InstallPath", L"C:\\Program Files\\Orva", REG_SZ,
                            KEY_WOW64_64KEY));
  EXPECT_STREQ(ReadInstallPath(install, ProductOrva), _T("C:\\Program Files\\Orva"));
  // The string still holds the path from the call before, so the empty result shows that it is
  // cleared.
  EXPECT_STREQ(ReadInstallPath(install, 11), _T(""));
}
