// Tests that run under a system code page of their own: CTest gives them the
// locale (wine takes the code page from it) and names the page in
// ORVA_CODE_PAGE (orva_add_test's CODE_PAGE).
#pragma once

#include <gtest/gtest.h>

// Success when the environment names a code page and it is the system's.
testing::AssertionResult RunsUnderTestCodePage();
