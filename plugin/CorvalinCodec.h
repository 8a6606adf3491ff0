// The frame decoder's object, the second base of both plug-in back ends.
// Its settings members cost one registry load per back end; decoding reads
// the registry again on every frame.
#pragma once

#include "CorvalinSettings.h"
#include "OrvaSettings.h"

class CorvalinCodec {
 public:
  CorvalinCodec() : codecSettings_(0) {}
  virtual ~CorvalinCodec() = default;
  CorvalinCodec(const CorvalinCodec&) = delete;
  CorvalinCodec& operator=(const CorvalinCodec&) = delete;

  CorvalinSettings& CodecSettings() { return codecSettings_; }
  OrvaSettings& Settings() { return settings_; }

 private:
  CorvalinSettings codecSettings_;
  OrvaSettings settings_;
};
