// The intermediate codec's settings record, loaded once at construction
// from HKEY_CURRENT_USER "SOFTWARE\TALVEX\VFW Encoder/Decoder\CORV".
#pragma once

#include "Preferences.h"
#include "QelMap.h"
#include "ZorFont.h"

class CorvalinSettings : public Preferences {
 public:
  explicit CorvalinSettings(int option = 0);
  ~CorvalinSettings() = default;

  // The 22 entries (existing ones keep their values), the slate font, the
  // seven empty slate fields and the slate origin.
  void SetDefaults();
  bool LoadRegistry();
  // The packed older form of the entries; false when strSettings is missing
  // or empty.
  bool ParseStrSettings();

  ZorFont& SlateFont() { return slateFont_; }
  QelMap& SlateFields() { return slateFields_; }
  int SlateOriginX() const { return slateOriginX_; }
  int SlateOriginY() const { return slateOriginY_; }

 private:
  int option_ = 0;
  ZorFont slateFont_;
  QelMap slateFields_;
  int slateOriginX_ = 0;
  int slateOriginY_ = 0;
};
