// The old-version box: once per process, at the first header read, and
// reading goes on. A process of its own, since the toolbox starts once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BoxWatcher.h"
#include "MovieTestData.h"
#include "MovieToolbox.h"
#include "OrvaQT.h"


namespace {

TEST(OrvaQTVersion, OldVersionBoxOncePerProcess) {
  SetQuickTimeVersionForTesting(0x06508000);  // 6.5.0
  ScopedBoxes boxes;
  OrvaQT first, second;
  EXPECT_EQ(first.ReadHeaders(MovieDataPath("r25.mov").c_str()), 1) << "reading continues";
  EXPECT_EQ(second.ReadHeaders(MovieDataPath("r24.mov").c_str()), 1);
  EXPECT_EQ(first.ReadHeaders(MovieDataPath("r25.mov").c_str()), 1);
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(seen.size(), 1u);
  const std::string expected =
      "Quicktime Version 6.5.0 installed. This version is too old to support H.264 decoding\n"
      "Please install version 7.6\n"
      "See the Orva support page: https://support.talvex.example/orva";
  std::string text(seen[0].text.begin(), seen[0].text.end());
  EXPECT_EQ(text, expected);
  EXPECT_EQ(seen[0].caption, L"Talvex Orva");
  SetQuickTimeVersionForTesting(0);
}

}  // namespace
