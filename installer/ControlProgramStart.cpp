#include "ControlProgramStart.h"

#include <windows.h>

#include "HostPluginConfig.h"
#include "OrvaSettings.h"
#include "QelPath.h"

void LaunchControlProgram(int product) {
  const ProductPluginInfo* info = GetProductPluginInfo(product);
  if (!info) return;
  QelString folder;
  if (ReadInstallPath(folder, info->productKeyIndex)[0] == 0 || !IsFullFolderPath(folder.Text())) return;
  AddTrailingBackslash(folder);
  QelPath program;
  program.Compose(nullptr, folder.Text(), info->controlProgram, "exe");
  // The program is named outright and its path quoted: nothing in the
  // registry value is read as a command or an argument.
  QelString commandLine("\"");
  commandLine.Append(program.GetFullPath());
  commandLine.Append("\"");
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWDEFAULT;
  PROCESS_INFORMATION process = {};
  std::string mutableLine(commandLine.Text());
  if (CreateProcessA(program.GetFullPath(), &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}
