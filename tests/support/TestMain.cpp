// The main of every Windows test executable: the box watcher runs for the
// whole run, so a modal box answers itself instead of hanging the test.
#include <gtest/gtest.h>

#include "BoxWatcher.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  BoxWatcher::Instance().Start();
  int rc = RUN_ALL_TESTS();
  BoxWatcher::Instance().Stop();
  return rc;
}
