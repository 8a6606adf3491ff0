// The processor the codecs need: MMX, SSE and SSE2.
#pragma once

constexpr unsigned CpuidMmxBit = 1u << 23;
constexpr unsigned CpuidSseBit = 1u << 25;
constexpr unsigned CpuidSse2Bit = 1u << 26;

// The test on the EDX word of CPUID leaf 1.
bool ProcessorFeaturesPass(unsigned edx);
// CPUID leaf 1 of this processor.
bool ProcessorPasses();

extern const char* const ProcessorFailText;
