// The font object of the in-house widgets and of the slate settings.
#pragma once

#include <windows.h>

// Longest face name, in characters.
constexpr int FontFaceMax = 79;
// Flags bit: italic.
constexpr int FontItalic = 0x2;
// Mode bit: the size is the height in pixels, not in points.
constexpr int FontSizeInPixels = 0x1;
// SetFont's colour value that keeps the current colour.
constexpr int FontKeepColour = -65536;

class ZorFont {
 public:
  ZorFont() = default;
  virtual ~ZorFont();
  ZorFont(const ZorFont&) = delete;
  ZorFont& operator=(const ZorFont&) = delete;

  // Keeps the five values, builds the font and returns it (replacing the
  // previous one).
  HFONT CreateFont(const TCHAR* face, int size, int flags, int weight, int colour, int mode);
  // A null face, a 0 size, flags or weight and FontKeepColour keep the
  // current value; then CreateFont.
  HFONT SetFont(const TCHAR* face, int size, int flags, int weight, int colour, int mode);
  // Keeps values without building a font (the settings loader).
  void StoreValues(const TCHAR* face, int size, int flags, int weight, int colour);

  const TCHAR* GetFace() const { return face_; }
  int GetSize() const { return size_; }
  int GetFlags() const { return flags_; }
  int GetWeight() const { return weight_; }
  int GetColour() const { return colour_; }
  HFONT GetHandle() const { return handle_; }

 private:
  TCHAR face_[FontFaceMax + 1] = {};
  int size_ = 12;
  int flags_ = 0;
  int colour_ = 0;  // 0x00RRGGBB
  int weight_ = FW_NORMAL;
  bool owns_ = true;
  HFONT handle_ = nullptr;
};
