/*
 * Tests CPUID leaf 1 for MMX, SSE and SSE2, which must all be present.
 */
#include "ProcessorTest.h"

#include <cpuid.h>

const char* const ProcessorFailText =
    "Your processor is not Pentium 4/Athlon 64 compatible\nCorvalin will not function properly";

bool ProcessorFeaturesPass(unsigned edx) {
  const unsigned needed = CpuidMmxBit | CpuidSseBit | CpuidSse2Bit;
  return (edx & needed) == needed;
}

bool ProcessorPasses() {
  unsigned eax, ebx, ecx, edx;
  // Zero means the leaf is unsupported and edx unset.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return ProcessorFeaturesPass(edx);
}
