// Fixed-point forward DCT and the coefficient weighting of both coders.
#pragma once

#include <cstdint>

#include "DvCodeTables.h"

class ForwardDct {
 public:
  void Init();
  void Free();
  // In place, 64 samples in raster order; block 16-byte aligned.
  void Transform(int16_t* block) const;
  // The same arithmetic one value at a time: the reference of the vector form.
  void TransformScalar(int16_t* block) const;

  const int16_t* RowCoefficients() const { return rows_; }  // R[k][i] at k * 8 + i

 private:
  int16_t* rows_ = nullptr;
  int16_t* work_ = nullptr;
  int16_t* columns_ = nullptr;
  void* rowsAllocation_ = nullptr;
  void* workAllocation_ = nullptr;
  void* columnsAllocation_ = nullptr;
};

// Column pass multipliers M0..M7.
extern const int16_t DctColumnMultipliers[8];

extern const int16_t (&HdForwardWeightTable)[4][64];
// The table for a block of a FormatIndex 1-4 macroblock.
const int16_t* HdForwardWeightsFor(int formatIndex, int block);

// SD weighting into a second block at quantiser number q and class.
void ApplySdWeights(int16_t* output, const int16_t* input, int q, int cls);
// The same arithmetic one value at a time: the reference of the vector form.
void ApplySdWeightsScalar(int16_t* output, const int16_t* input, int q, int cls);
// DVCPRO HD weighting in place; returns the block maximum of the weighted AC magnitudes.
int WeightHdBlock(int16_t* block, const int16_t* table);

inline int16_t Saturate16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
