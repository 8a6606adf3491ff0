/*
 * Builds the settings in layers: built-in defaults first, then whatever the registry holds on top.
 * The entries come from one of three sources, tried in order: one registry value per entry, the
 * packed strSettings text, or the output folder alone. The slate fields, font and origin are read
 * separately afterwards, whichever source the entries had, and each keeps its defaults when its
 * value is empty.
 */
#include "CorvalinSettings.h"

#include <stdlib.h>

#include "QelTokenizer.h"
#include "RegistryValues.h"

namespace {
// These names double as registry value names, because LoadRegistry queries the registry by the
// keys of the list they create.
const struct {
  const TCHAR* name;
  const TCHAR* value;
} kEntryDefaults[] = {
    {_T("OutputFolder"), _T("")},   {_T("MaxQuality"), _T("1")},      {_T("FirstAC"), _T("1")},
    {_T("Blocky"), _T("0")},        {_T("Output50i"), _T("0")},       {_T("Output60i"), _T("1")},
    {_T("Native"), _T("0")},        {_T("SelfContainedAvi"), _T("0")}, {_T("MarkFrame"), _T("0")},
    {_T("Rotate"), _T("0")},        {_T("BurnTimecode"), _T("0")},    {_T("BurnFilename"), _T("0")},
    {_T("Green"), _T("0")},         {_T("NoRecompress"), _T("0")},    {_T("AudioTracks"), _T("0")},
    {_T("SlateFlag"), _T("0")},     {_T("Yuv10BitMode"), _T("0")},    {_T("YuvMarkMode"), _T("0")},
    {_T("UseProxy"), _T("1")},      {_T("ProxyOutputFolder"), _T("")}, {_T("ProxyFrameSize"), _T("1")},
    {_T("ProxyMarkFrame"), _T("1")},
};

const TCHAR* const kSlateFieldNames[] = {_T("ProgramName"), _T("UserClipName"), _T("SceneNo."), _T("TakeNo."),
                                         _T("CreationDate"), _T("StartTimecode"), _T("Pulldown")};

const TCHAR* const kDefaultSlateFace = _T("Arial");
const int kDefaultSlateSize = 40;
const int kDefaultSlateWeight = 700;
const int kDefaultSlateColour = 0xFFFFFF;
const int kDefaultSlateOriginX = 100;
const int kDefaultSlateOriginY = 200;

// The entries that strSettings packs, by their 1-based position in each
// form (0: the form does not hold the entry).
struct PackedEntry {
  const TCHAR* name;
  int version5;  // version 4 holds the first 16 positions of version 5
  int version3;
  int older;
};
const PackedEntry kPacked[] = {
    {_T("MaxQuality"), 2, 2, 1},       {_T("Green"), 3, 0, 0},        {_T("FirstAC"), 4, 3, 2},
    {_T("Blocky"), 5, 4, 3},           {_T("Output60i"), 6, 5, 4},    {_T("Output50i"), 7, 6, 5},
    {_T("SelfContainedAvi"), 8, 7, 0}, {_T("Native"), 9, 8, 0},       {_T("MarkFrame"), 10, 9, 0},
    {_T("Rotate"), 11, 10, 0},         {_T("BurnTimecode"), 12, 11, 0}, {_T("BurnFilename"), 13, 12, 0},
    {_T("NoRecompress"), 14, 0, 0},    {_T("AudioTracks"), 17, 0, 0}, {_T("SlateFlag"), 18, 0, 0},
};
// The highest position in kPacked; position - 1 therefore stays inside the numbers array.
const int kMostNumbers = 18;
// The folder follows the blank after the last number when that blank lies
// within these many characters.
const int kFolderBlankWindow = 48;
const int kOlderFolderBlankWindow = 20;
}  // namespace

CorvalinSettings::CorvalinSettings(int option) : option_(option) { LoadRegistry(); }

void CorvalinSettings::SetDefaults() {
  for (const auto& entry : kEntryDefaults) Set(entry.name, entry.value);
  slateFont_.StoreValues(kDefaultSlateFace, kDefaultSlateSize, 0, kDefaultSlateWeight, kDefaultSlateColour);
  slateFields_.RemoveAll();
  for (const TCHAR* field : kSlateFieldNames) slateFields_.Set(field, _T(""));
  slateOriginX_ = kDefaultSlateOriginX;
  slateOriginY_ = kDefaultSlateOriginY;
}

bool CorvalinSettings::LoadRegistry() {
  // Has to run first: the loop below walks the entries it creates, and later steps replace only
  // what the registry provides.
  SetDefaults();
  QelString text;
  // A non-empty UseProxy marks the form with one value per entry. When it is present, strSettings
  // is not consulted at all.
  if (*ReadCodecRegistryString(_T("UseProxy"), text)) {
    QelString* key;
    QelString* value;
    for (bool more = GetFirst(&key, &value); more; more = GetNext(&key, &value)) {
      ReadCodecRegistryString(key->Text(), *value);
    }
  } else if (!ParseStrSettings()) {
    SetValue(_T("OutputFolder"), ReadCodecRegistryString(_T("OutputFolder"), text));
  }

  if (*ReadCodecRegistryString(_T("SlateFields"), text)) {
    // A stored list replaces the default fields as a whole, so a default field missing from it is
    // gone, not empty.
    slateFields_.RemoveAll();
    QelTokenizer pairs(_T(";"), text.Text());
    QelTokenizer pair(_T(","));
    for (;;) {
      pair.SetText(pairs.NextToken());
      QelString name(pair.NextToken());
      // The first empty name ends the list; pairs after it are not read.
      if (name.IsEmpty()) break;
      slateFields_.Set(name.Text(), pair.NextToken());
    }
  }
  if (*ReadCodecRegistryString(_T("SlateFont"), text)) {
    QelTokenizer parts(_T(","), text.Text());
    QelString face(parts.NextToken());
    int size = parts.NextInt(10);
    int flags = parts.NextInt(10);
    int weight = parts.NextInt(10);
    // The colour is written in hexadecimal, unlike the three decimal numbers before it.
    int colour = parts.NextInt(16);
    slateFont_.StoreValues(face.Text(), size, flags, weight, colour);
  }
  if (*ReadCodecRegistryString(_T("SlateOrigin"), text)) {
    QelTokenizer parts(_T(","), text.Text());
    slateOriginX_ = parts.NextInt(10);
    slateOriginY_ = parts.NextInt(10);
  }
  return true;
}

bool CorvalinSettings::ParseStrSettings() {
  QelString packed;
  const TCHAR* text = ReadCodecRegistryString(_T("strSettings"), packed);
  if (!*text) return false;

  // Numbers the text does not provide stay 0, since parsing stops at the first thing that is not a
  // number.
  int numbers[kMostNumbers] = {};
  const TCHAR* p = text;
  for (int i = 0; i < kMostNumbers; ++i) {
    TCHAR* end = nullptr;
    long value = _tcstol(p, &end, 10);
    if (end == p) break;
    numbers[i] = static_cast<int>(value);
    p = end;
  }
  // Versions 3 to 5 start with their version number. In the older form there is none, and this
  // same number is MaxQuality.
  int version = numbers[0];
  // Numbers in the form, which is also the blank before the folder. In the older text "1 1 0 1 0
  // D:\Out" the fifth blank is at index 9, below 20, so the folder is "D:\Out".
  int count = 5;
  int window = kOlderFolderBlankWindow;
  if (version == 5) {
    count = 18;
  } else if (version == 4) {
    count = 16;
  } else if (version == 3) {
    count = 12;
  }
  if (version >= 3 && version <= 5) window = kFolderBlankWindow;

  // The folder is what follows the count-th blank.
  QelString folder;
  int blanks = 0;
  for (int i = 0; text[i]; ++i) {
    if (text[i] != _T(' ')) continue;
    if (++blanks == count) {
      // A blank at or past the window leaves the folder empty, and that empty text is still stored
      // below.
      if (i < window) folder.Assign(text + i + 1);
      break;
    }
  }

  for (const PackedEntry& entry : kPacked) {
    // Version 4 gives 0 for positions 17 and 18: its folder starts there, and leading digits in
    // the folder name would otherwise be taken for AudioTracks or SlateFlag. Entries outside
    // kPacked, such as UseProxy, keep their defaults.
    int position = version == 5 ? entry.version5
                   : version == 4 ? (entry.version5 <= 16 ? entry.version5 : 0)
                   : version == 3 ? entry.version3
                                  : entry.older;
    SetInt(entry.name, position ? numbers[position - 1] : 0);
  }
  SetValue(_T("OutputFolder"), folder.Text());
  return true;
}
