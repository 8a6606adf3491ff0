// Test-only custom action library of the Orva test package. The helper's
// exports take the plug-in folder as text, as an installer's script engine
// hands it over; these actions find the helper the package installed through
// the installer's own record of its component (at removal the folder given
// at install time is no longer a property), and pass its folder.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

typedef int(__cdecl* FolderExport)(const char*);
typedef int(__cdecl* PlainExport)();

// The helper's component in orva.wxs.
const char* const HelperComponentId = "{7C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F}";

// The installed helper's folder, with its trailing backslash.
std::string InstallFolder(MSIHANDLE install) {
  char product[64] = "";
  DWORD size = sizeof(product);
  if (MsiGetPropertyA(install, "ProductCode", product, &size) != ERROR_SUCCESS) return std::string();
  char helper[MAX_PATH] = "";
  size = MAX_PATH;
  INSTALLSTATE state = MsiGetComponentPathA(product, HelperComponentId, helper, &size);
  if (state != INSTALLSTATE_LOCAL) return std::string();
  std::string folder(helper);
  return folder.substr(0, folder.rfind('\\') + 1);
}

// The helper's result is not the installer's business (it answers 0
// whatever happened); only a helper that cannot be called fails the action.
UINT CallHelper(MSIHANDLE install, const char* exportName, bool withFolder) {
  std::string folder = InstallFolder(install);
  if (folder.empty()) return ERROR_INSTALL_FAILURE;
  HMODULE helper = LoadLibraryA((folder + "TalvexInstallHelper.dll").c_str());
  if (!helper) return ERROR_INSTALL_FAILURE;
  FARPROC entry = GetProcAddress(helper, exportName);
  UINT result = ERROR_INSTALL_FAILURE;
  if (entry) {
    // The plug-in folder goes without its trailing backslash: the list
    // entries add one before the file name.
    if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    if (withFolder) {
      reinterpret_cast<FolderExport>(reinterpret_cast<void*>(entry))(folder.c_str());
    } else {
      reinterpret_cast<PlainExport>(reinterpret_cast<void*>(entry))();
    }
    result = ERROR_SUCCESS;
  }
  FreeLibrary(helper);
  return result;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CompleteInstallAction(MSIHANDLE install) {
  return CallHelper(install, "CompleteOrvaInstall", true);
}

extern "C" __declspec(dllexport) UINT __stdcall CompleteUninstallAction(MSIHANDLE install) {
  return CallHelper(install, "CompleteOrvaUninstall", false);
}
