// What the codec tells the user: recorded by the codec's message seam on
// every platform, and on Windows shown in a "Corvalin" box as well.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecPlatform.h"
#include "CodecRuntime.h"

#ifdef _WIN32
#include "BoxWatcher.h"
#endif

class CodecMessageWatch {
 public:
  CodecMessageWatch() { TakeCodecMessages(); }

  // Exactly one message since the watch began, with this text.
  void ExpectOne(const std::string& text) {
    std::vector<std::string> messages = TakeCodecMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], text);
#ifdef _WIN32
    ASSERT_TRUE(boxes_.WaitFor(1));
    std::vector<BoxRecord> shown = boxes_.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Corvalin");
    EXPECT_EQ(shown[0].text, std::wstring(text.begin(), text.end()));
#endif
  }

 private:
#ifdef _WIN32
  ScopedBoxes boxes_;
#endif
};

// Puts back the worker count and the thread-start hook a test changed, and
// drops the codec messages it left.
struct RestoreWorkers {
  int saved = WorkerCount;
  ~RestoreWorkers() {
    WorkerCount = saved;
    SetCodecThreadStartLimit(-1);
    TakeCodecMessages();
  }
};
