// The DV variable-length code of (run, amplitude) pairs, IEC 61834-2.
#pragma once

#include <cstdint>

#include "DvCodeTables.h"


// Bits of the (run, amplitude) pair with its sign, escapes included.
int VlcPairBits(int run, int amplitude);
// Appends the code of (run, amplitude, sign) to `emit(value, bits)` calls.
template <class Emit>
inline void EmitVlcPair(int run, int amplitude, int sign, Emit&& emit) {
  if (amplitude > 255) amplitude = 255;
  if (run < VlcRuns && amplitude < VlcAmplitudes && DvVlc.length[run][amplitude]) {
    emit((static_cast<uint32_t>(DvVlc.code[run][amplitude]) << 1) | sign, DvVlc.length[run][amplitude]);
    return;
  }
  if (run > 0) {
    if (run <= 2)
      emit(1997 + run, 11);
    else if (run <= 6)
      emit(4009 + run, 12);
    else
      emit(8063 + run, 13);
  }
  const int a = amplitude, s = sign;
  if (a > 22)
    emit(0xFE00 + 2 * a + s, 16);
  else if (a >= 18)
    emit(946 + 2 * a + s, 10);
  else if (a >= 12)
    emit(444 + 2 * a + s, 9);
  else if (a >= 9)
    emit(200 + 2 * a + s, 8);
  else if (a >= 7)
    emit(86 + 2 * a + s, 7);
  else if (a >= 5)
    emit(34 + 2 * a + s, 6);
  else if (a >= 3)
    emit(10 + 2 * a + s, 5);
  else if (a == 2)
    emit(4 + s, 4);
  else
    emit(s, 3);
}

// Bits of the AC code of 64 coefficients (zigzag positions 1-63), without the EOB.
int CountVlcBits(const int16_t* coefficients);
// The same for magnitudes already in zigzag order (position 0 ignored); 16-byte aligned.
int CountZigzagBits(const int16_t* magnitudes);
// The same one value at a time: the reference of the vector form.
int CountZigzagBitsScalar(const int16_t* magnitudes);
// Bit k set for each non-zero value of 64 (16-byte aligned).
uint64_t NonZeroMask(const int16_t* values);

// The zigzag positions of the non-zero values of a raster-order block.
uint64_t ZigzagMaskOfRaster(const int16_t* raster);
// Bits of the AC code of a raster-order block (16-byte aligned), without the EOB.
int CountRasterBits(const int16_t* raster);
// The same one value at a time: the reference of the vector form.
int CountRasterBitsScalar(const int16_t* raster);

// Appends the codes of the values at the set bits of a zigzag mask (bit 0 ignored).
template <class Value, class Emit>
inline void EmitMaskedCode(uint64_t nonZero, Value&& value, Emit&& emit) {
  nonZero &= ~uint64_t{1};
  int last = 0;
  while (nonZero) {
    const int k = __builtin_ctzll(nonZero);
    nonZero &= nonZero - 1;
    const int v = value(k);
    EmitVlcPair(k - last - 1, v < 0 ? -v : v, v < 0 ? 1 : 0, emit);
    last = k;
  }
}

// Appends the AC code of a raster-order block (16-byte aligned), without the EOB.
template <class Emit>
inline void EmitRasterCode(const int16_t* raster, Emit&& emit) {
  EmitMaskedCode(ZigzagMaskOfRaster(raster), [raster](int k) { return raster[ZigzagScan[k]]; }, emit);
}

// Appends the AC code of a block in zigzag order (position 0 ignored), without the EOB.
template <class Emit>
inline void EmitZigzagCode(const int16_t* zigzag, Emit&& emit) {
  EmitMaskedCode(NonZeroMask(zigzag), [zigzag](int k) { return zigzag[k]; }, emit);
}

