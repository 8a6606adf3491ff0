/*
 * Checks how the codec settings are built from one registry key of the current user, and how the
 * font object makes GDI fonts. The settings are read on construction, so each test stores its
 * values first and creates the object afterwards. An empty key gives the defaults; named values
 * are used when UseProxy is present; otherwise a packed strSettings string is taken apart, and if
 * that is empty the named values serve again. The slate's fields, font and origin come from
 * registry values of their own.
 */
#include "CorvalinSettings.h"

#include <gtest/gtest.h>

#include <map>

#include "QelTokenizer.h"
#include "RegistryScope.h"
#include "SharedTestText.h"
#include "Slate.h"

namespace {
const wchar_t* const kCodecKeyW = L"SOFTWARE\\TALVEX\\VFW Encoder/Decoder\\CORV";

// The comparison is element by element, so the order of these 22 pairs is part of what is checked,
// not just their values.
const std::vector<std::pair<Text, Text>> kDefaults = {
    {_T("OutputFolder"), _T("")},     {_T("MaxQuality"), _T("1")},   {_T("FirstAC"), _T("1")},
    {_T("Blocky"), _T("0")},          {_T("Output50i"), _T("0")},    {_T("Output60i"), _T("1")},
    {_T("Native"), _T("0")},          {_T("SelfContainedAvi"), _T("0")}, {_T("MarkFrame"), _T("0")},
    {_T("Rotate"), _T("0")},          {_T("BurnTimecode"), _T("0")}, {_T("BurnFilename"), _T("0")},
    {_T("Green"), _T("0")},           {_T("NoRecompress"), _T("0")}, {_T("AudioTracks"), _T("0")},
    {_T("SlateFlag"), _T("0")},       {_T("Yuv10BitMode"), _T("0")}, {_T("YuvMarkMode"), _T("0")},
    {_T("UseProxy"), _T("1")},        {_T("ProxyOutputFolder"), _T("")}, {_T("ProxyFrameSize"), _T("1")},
    {_T("ProxyMarkFrame"), _T("1")},
};

// Copies the pairs in list order, duplicates included. It walks with the list's own cursor, so any
// position held in the map is lost.
std::vector<std::pair<Text, Text>> Fields(QelMap& map) {
  std::vector<std::pair<Text, Text>> fields;
  auto& list = map.Entries();
  for (bool more = list.First(); more; more = list.Next())
    fields.emplace_back(list.CurrentKey().Text(), list.CurrentValue().Text());
  return fields;
}

// Get gives null for a name that is not in the list; the marker keeps that case apart from a name
// whose value is empty.
Text Value(CorvalinSettings& settings, const TCHAR* name) {
  QelString* value = settings.Get(name);
  return value ? Text(value->Text()) : Text(_T("<absent>"));
}

// A failed ASSERT leaves only this function, not the test that called it; the test then goes on
// with the values stored so far.
void Store(const std::vector<std::pair<const wchar_t*, std::wstring>>& values) {
  for (const auto& value : values) ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, kCodecKeyW, value.first, value.second));
}
}  // namespace

TEST(CorvalinSettings, EmptyKeyGivesTheDefaults) {
  RegistryScope scope({{HKEY_CURRENT_USER, kCodecKeyW}});
  CorvalinSettings settings;
  EXPECT_EQ(Entries(settings), kDefaults);
  ZorFont& font = settings.SlateFont();
  EXPECT_STREQ(font.GetFace(), _T("Arial"));
  EXPECT_EQ(font.GetSize(), 40);
  EXPECT_EQ(font.GetFlags(), 0);
  EXPECT_EQ(font.GetWeight(), 700);
  EXPECT_EQ(font.GetColour(), 0xFFFFFF);
  EXPECT_EQ(font.GetHandle(), nullptr);  // no font is built
  std::vector<std::pair<Text, Text>> fields = {
      {_T("ProgramName"), _T("")},  {_T("UserClipName"), _T("")},  {_T("SceneNo."), _T("")}, {_T("TakeNo."), _T("")},
      {_T("CreationDate"), _T("")}, {_T("StartTimecode"), _T("")}, {_T("Pulldown"), _T("")}};
  EXPECT_EQ(Fields(settings.SlateFields()), fields);
  EXPECT_EQ(settings.SlateOriginX(), 100);
  EXPECT_EQ(settings.SlateOriginY(), 200);
}

TEST(CorvalinSettings, NamedValuesWinWhenUseProxyIsPresent) {
  RegistryScope scope({{HKEY_CURRENT_USER, kCodecKeyW}});
  // The presence of UseProxy decides, not its value: 0 is enough. The packed string would give
  // another folder and a Rotate of 1, so the expectations below show that nothing is taken from
  // it.
  Store({{L"UseProxy", L"0"}, {L"MaxQuality", L"0"}, {L"OutputFolder", L"E:\\x"},
         {L"strSettings", L"5 0 1 0 1 0 1 1 1 1 1 1 1 1 0 0 1 1 F:\\packed"}});
  CorvalinSettings settings;
  EXPECT_EQ(Value(settings, _T("UseProxy")), _T("0"));
  EXPECT_EQ(Value(settings, _T("MaxQuality")), _T("0"));
  EXPECT_EQ(Value(settings, _T("OutputFolder")), _T("E:\\x"));
  // Absent values become empty, not their defaults.
  EXPECT_EQ(Value(settings, _T("Rotate")), _T(""));
  EXPECT_EQ(Value(settings, _T("ProxyMarkFrame")), _T(""));
  EXPECT_EQ(settings.GetCount(), 22);
}

TEST(CorvalinSettings, PackedSettingsInEveryForm) {
  using Want = std::map<Text, Text>;
  // A leading 3, 4 or 5 names the form; the oldest form has none and starts with MaxQuality
  // itself. Forms 4 and 5 have Green as their second value, while form 3 goes straight on to
  // FirstAC, so its Green reads 0. In form 5 the two 9s show up in none of the expected settings,
  // and the folder is the rest of the string, blanks included.
  struct Case {
    const wchar_t* packed;
    Want want;
  } cases[] = {
      {L"1 1 0 1 0 D:\\out",
       {{_T("MaxQuality"), _T("1")}, {_T("FirstAC"), _T("1")}, {_T("Blocky"), _T("0")}, {_T("Output60i"), _T("1")},
        {_T("Output50i"), _T("0")}, {_T("OutputFolder"), _T("D:\\out")}, {_T("Green"), _T("0")}, {_T("Native"), _T("0")}}},
      {L"5 0 1 0 1 1 0 1 1 1 1 1 1 1 9 9 2 1 F:\\packed dir",
       {{_T("MaxQuality"), _T("0")}, {_T("Green"), _T("1")}, {_T("FirstAC"), _T("0")}, {_T("Blocky"), _T("1")},
        {_T("Output60i"), _T("1")}, {_T("Output50i"), _T("0")}, {_T("SelfContainedAvi"), _T("1")},
        {_T("Native"), _T("1")}, {_T("MarkFrame"), _T("1")}, {_T("Rotate"), _T("1")}, {_T("BurnTimecode"), _T("1")},
        {_T("BurnFilename"), _T("1")}, {_T("NoRecompress"), _T("1")}, {_T("AudioTracks"), _T("2")},
        {_T("SlateFlag"), _T("1")}, {_T("OutputFolder"), _T("F:\\packed dir")}}},
      {L"4 1 1 1 1 1 1 1 1 1 1 1 1 1 0 0 G:\\v4",
       {{_T("Green"), _T("1")}, {_T("NoRecompress"), _T("1")}, {_T("AudioTracks"), _T("0")},
        {_T("SlateFlag"), _T("0")}, {_T("OutputFolder"), _T("G:\\v4")}}},
      {L"3 0 0 1 0 1 1 1 1 1 1 1 H:\\v3",
       {{_T("MaxQuality"), _T("0")}, {_T("FirstAC"), _T("0")}, {_T("Blocky"), _T("1")}, {_T("Output60i"), _T("0")},
        {_T("Output50i"), _T("1")}, {_T("BurnFilename"), _T("1")}, {_T("Green"), _T("0")},
        {_T("OutputFolder"), _T("H:\\v3")}}},
      // The folder's blank lies beyond the first 20 characters: no folder.
      {L"100000 100000 100000 100000 100000 D:\\late", {{_T("MaxQuality"), _T("100000")}, {_T("OutputFolder"), _T("")}}},
      // Fewer numbers than the form holds: the rest reads 0.
      {L"5 1", {{_T("MaxQuality"), _T("1")}, {_T("SlateFlag"), _T("0")}, {_T("OutputFolder"), _T("")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.packed));
    RegistryScope scope({{HKEY_CURRENT_USER, kCodecKeyW}});
    // The named folder is there as a decoy: with a packed string present it must not appear, not
    // even where that string yields no folder and the result is empty.
    Store({{L"strSettings", c.packed}, {L"OutputFolder", L"ignored"}});
    CorvalinSettings settings;
    // Only the names listed in the case are compared; the other settings are not checked here.
    for (const auto& entry : c.want) EXPECT_EQ(Value(settings, entry.first.c_str()), entry.second) << Narrow(Wide(entry.first));
  }
  RegistryScope scope({{HKEY_CURRENT_USER, kCodecKeyW}});
  Store({{L"OutputFolder", L"J:\\plain"}, {L"strSettings", L""}});
  CorvalinSettings settings;
  // An empty packed string is refused, and the named OutputFolder then counts.
  EXPECT_FALSE(settings.ParseStrSettings());
  EXPECT_EQ(Value(settings, _T("OutputFolder")), _T("J:\\plain"));
}

TEST(CorvalinSettings, SlateFieldsFontAndOrigin) {
  struct Case {
    std::wstring fields;
    std::vector<std::pair<Text, Text>> want;
  } cases[] = {
      {L"ProgramName,News;TakeNo.,3", {{_T("ProgramName"), _T("News")}, {_T("TakeNo."), _T("3")}}},
      {L"A,1;;B,2", {{_T("A"), _T("1")}}},  // stops at the first empty name
      {L"Solo", {{_T("Solo"), _T("")}}},
      // The pair is cut to a 99-character token before it is split.
      {std::wstring(120, L'n') + L",v", {{Text(TokenizerTokenMax, _T('n')), _T("")}}},
  };
  // Pairs are separated by semicolons, name and value by a comma. A name without a comma gets an
  // empty value, and an empty pair ends the list, so B in "A,1;;B,2" is never reached.
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.fields));
    RegistryScope scope({{HKEY_CURRENT_USER, kCodecKeyW}});
    Store({{L"SlateFields", c.fields}});
    CorvalinSettings settings;
    EXPECT_EQ(Fields(settings.SlateFields()), c.want);
  }

  // Parts missing from the text read as 0, not as the defaults of 40 and 700 used when there is no
  // value at all. The colour is hexadecimal but must start with a digit: FF0000 reads as 0,
  // 0FF0000 as 0xFF0000.
  struct FontCase {
    const wchar_t* text;
    const TCHAR* face;
    int size, flags, weight, colour;
  } fonts[] = {
      {L"Tahoma,24,2,400,FF0000", _T("Tahoma"), 24, 2, 400, 0},
      {L"Tahoma,24,2,400,0FF0000", _T("Tahoma"), 24, 2, 400, 0xFF0000},
      {L"Verdana", _T("Verdana"), 0, 0, 0, 0},
  };
  for (const auto& f : fonts) {
    SCOPED_TRACE(Narrow(f.text));
    RegistryScope scope({{HKEY_CURRENT_USER, kCodecKeyW}});
    Store({{L"SlateFont", f.text}, {L"SlateOrigin", L"12,34"}});
    CorvalinSettings settings;
    ZorFont& font = settings.SlateFont();
    EXPECT_STREQ(font.GetFace(), f.face);
    EXPECT_EQ(font.GetSize(), f.size);
    EXPECT_EQ(font.GetFlags(), f.flags);
    EXPECT_EQ(font.GetWeight(), f.weight);
    EXPECT_EQ(font.GetColour(), f.colour);
    EXPECT_EQ(settings.SlateOriginX(), 12);
    EXPECT_EQ(settings.SlateOriginY(), 34);
  }
}

namespace {
// Asks GDI what the handle was created with, so the tests see the real font and not only the
// values the object remembers. The structure stays zeroed if the call fails.
LOGFONT Describe(HFONT font) {
  LOGFONT description = {};
  GetObject(font, sizeof description, &description);
  return description;
}
}  // namespace

TEST(ZorFont, BuildsAndRebuildsFonts) {
  ZorFont font;
  EXPECT_EQ(font.GetSize(), 12);
  EXPECT_EQ(font.GetWeight(), 400);
  // The expected height depends on the screen's resolution, so it is measured and not assumed to
  // be 96.
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);

  HFONT first = font.CreateFont(_T("Arial"), 10, FontItalic, 700, 0x00FF00, 0);
  ASSERT_NE(first, nullptr);
  LOGFONT d = Describe(first);
  // Points become pixels as size * dpi / 72, rounded: 10 points at 96 dpi give 13. The minus sign
  // makes GDI match the character height instead of the cell height.
  EXPECT_EQ(d.lfHeight, -MulDiv(10, dpi, 72));
  EXPECT_EQ(d.lfWeight, 700);
  EXPECT_TRUE(d.lfItalic);
  EXPECT_STREQ(d.lfFaceName, _T("Arial"));
  EXPECT_EQ(font.GetColour(), 0x00FF00);

  // All "keep" arguments rebuild the same font.
  HFONT same = font.SetFont(nullptr, 0, 0, 0, FontKeepColour, 0);
  ASSERT_NE(same, nullptr);
  LOGFONT again = Describe(same);
  EXPECT_EQ(again.lfHeight, d.lfHeight);
  EXPECT_EQ(again.lfWeight, d.lfWeight);
  EXPECT_EQ(again.lfItalic, d.lfItalic);
  EXPECT_STREQ(again.lfFaceName, d.lfFaceName);
  EXPECT_EQ(font.GetColour(), 0x00FF00);

  // With the pixel flag the size goes to GDI as it is, positive and not scaled by the resolution.
  HFONT pixels = font.SetFont(_T("MS Sans Serif"), 8, 0, 700, FontKeepColour, FontSizeInPixels);
  EXPECT_EQ(Describe(pixels).lfHeight, 8);
  EXPECT_STREQ(font.GetFace(), _T("MS Sans Serif"));
  // In CreateFont a weight of 0 does not mean "keep": the font before had 700, and this one comes
  // out at 400. The face name of 120 characters is cut to FontFaceMax.
  font.CreateFont(Text(120, _T('f')).c_str(), 9, 0, 0, 0, 0);
  EXPECT_EQ(Text(font.GetFace()).size(), static_cast<size_t>(FontFaceMax));
  EXPECT_EQ(Describe(font.GetHandle()).lfWeight, 400) << "weight 0 builds a normal font";

  // A new slate has a font of its own with the plain default size of 12, not the 40 that the
  // settings use, and holds no fields yet.
  Slate slate;
  EXPECT_EQ(slate.Font().GetSize(), 12);
  EXPECT_EQ(slate.Fields().Entries().GetCount(), 0);
}
