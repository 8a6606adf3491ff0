/*
 * Compares the system's ANSI code page with the number in ORVA_CODE_PAGE, and words the two
 * failures apart: no page named, or a page that did not take effect.
 */
#include "TestCodePage.h"

#include <windows.h>

#include <cstdlib>

testing::AssertionResult RunsUnderTestCodePage() {
  const char* page = std::getenv("ORVA_CODE_PAGE");
  if (!page) return testing::AssertionFailure() << "the test's environment names no code page";
  if (static_cast<UINT>(std::atoi(page)) != GetACP())
    return testing::AssertionFailure() << "the system code page is " << GetACP() << ", not " << page
                                       << ": wine did not take it from LANG (is the locale made?)";
  return testing::AssertionSuccess();
}
