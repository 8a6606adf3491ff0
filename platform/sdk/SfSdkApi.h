// The SDK's support pieces are exported by the plug-in library (built with
// SFSDK_EXPORTS); everyone else links them as plain code.
#pragma once

#if defined(SFSDK_EXPORTS)
#define SFSDK_API __declspec(dllexport)
#else
#define SFSDK_API
#endif
