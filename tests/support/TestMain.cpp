// The main of every Windows test executable: the box watcher runs for the
// whole run, so a modal box answers itself instead of hanging the test; the
// output reaches the file wine-run reads as it is printed, and a fault names
// itself.
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "FaultReport.h"

int main(int argc, char** argv) {
  ReportFaults();
  testing::InitGoogleTest(&argc, argv);
  BoxWatcher::Instance().Start();
  int rc = RUN_ALL_TESTS();
  BoxWatcher::Instance().Stop();
  return rc;
}
