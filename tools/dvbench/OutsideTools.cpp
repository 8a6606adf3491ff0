/*
 * Runs shell commands through a pipe that merges both output streams into one string, and uses
 * that to delete the scratch folder unless it fell back to /tmp.
 */
#include "OutsideTools.h"

#include <stdlib.h>

#include <cstdio>

std::string RunCommand(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "cannot run " + command;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

TempFolder::TempFolder() {
  char name[] = "/tmp/orvaXXXXXX";
  path = mkdtemp(name) ? name : "/tmp";
}

TempFolder::~TempFolder() {
  if (path != "/tmp") RunCommand("rm -rf '" + path + "'");
}
