// The helper's exports, called by name from the built library as an
// installer calls them, and from a real package run by wine's msiexec.
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "InstallerFixture.h"
#include "ProcessorTest.h"

namespace {

// Entry returns untyped addresses, so a cast to one of these types is the only statement of an
// export's signature. Calling convention, arguments and result must match the helper's own, since
// the compiler cannot check them.
typedef int(__cdecl* FolderExport)(const char*);
typedef int(__cdecl* PlainExport)();
// The result is a single byte, so callers must not read it as an int, whose upper bits the export
// need not set.
typedef char(__cdecl* FolderFlagExport)(const char*);

const char* const AskStartText = "Would you like to start the Orva I Control program?";
const char* const ExportNames[] = {"CompleteOrvaInstall",     "CompleteOrvaUninstall",    "CompleteCorvalinInstall",
                                   "CompleteCorvalinUninstall", "RegisterOrvaVegas90",     "RegisterCorvalinVegas100",
                                   "RegisterCorvalinVegas90",  "VerifyCPU"};

// Holds the library loaded for as long as one test object lives; addresses taken from Entry are
// good only that long.
class Helper {
 public:
  Helper() : module_(LoadLibraryW(WindowsPath(ORVA_HELPER_DLL).c_str())) {}
  ~Helper() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE Module() const { return module_; }
  // Null means either that the library did not load or that it has no such export.
  // ExportsCarryTheirPlainNames checks the two separately.
  void* Entry(const char* name) const {
    return module_ ? reinterpret_cast<void*>(GetProcAddress(module_, name)) : nullptr;
  }
  int CompleteOrvaInstall(const std::string& folder) const {
    return reinterpret_cast<FolderExport>(Entry("CompleteOrvaInstall"))(folder.c_str());
  }
  int CompleteOrvaUninstall() const { return reinterpret_cast<PlainExport>(Entry("CompleteOrvaUninstall"))(); }

 private:
  HMODULE module_;
};

// Each char becomes one wchar_t with no code page involved, which is right for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A copy of the stand-in control program as folder\OrvaControl.exe.
void PlaceControlProgram(const std::string& folder) {
  // The result is ignored because the folder may already exist, as when Folder made it. A folder
  // that is really absent makes the copy below fail. The folder argument must end with a
  // backslash, since the file name is appended directly.
  CreateDirectoryA(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(WindowsPath(ORVA_CONTROL_PROBE).c_str(), Wide(folder + "OrvaControl.exe").c_str(), FALSE));
}

// helper_ is constructed after the base class's registry_ and destroyed before it, so the library
// is loaded only while the registry scope is in force.
class InstallHelper : public InstallerTest {
 protected:
  Helper helper_;
};

TEST_F(InstallHelper, ExportsCarryTheirPlainNames) {
  ASSERT_NE(nullptr, helper_.Module());
  for (const char* name : ExportNames) EXPECT_NE(nullptr, helper_.Entry(name)) << name;
}

TEST_F(InstallHelper, VerifyCpuNeedsMmxSseAndSse2) {
  // This machine runs the codecs, so it passes.
  EXPECT_EQ(1, reinterpret_cast<PlainExport>(helper_.Entry("VerifyCPU"))());
  // The function takes the EDX value as an argument, so processors other than this one can be
  // tried. The row with all bits set shows that extra features do no harm.
  const struct {
    unsigned edx;
    bool passes;
  } cases[] = {{CpuidMmxBit | CpuidSseBit | CpuidSse2Bit, true},
               {CpuidMmxBit | CpuidSseBit, false},
               {CpuidSseBit | CpuidSse2Bit, false},
               {0xFFFFFFFFu, true},
               {0, false}};
  for (const auto& c : cases) EXPECT_EQ(c.passes, ProcessorFeaturesPass(c.edx)) << std::hex << c.edx;
}

TEST_F(InstallHelper, InstallWithoutHostsOnlyAsksToStart) {
  ScopedBoxes boxes(IDNO);
  std::string orva = Folder("Orva");
  // With the program in place and InstallPath leading to it, a missing started.txt comes from the
  // answer No and not from a program that could not be found.
  PlaceControlProgram(orva);
  SetInstallPath(orva);
  // InstallPath keeps its trailing backslash while the argument is passed without one.
  EXPECT_EQ(0, helper_.CompleteOrvaInstall(orva.substr(0, orva.size() - 1)));
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(Wide(AskStartText), seen[0].text);
  EXPECT_EQ(L"TalvexInstallHelper", seen[0].caption);
  EXPECT_EQ(IDNO, seen[0].answered);
  EXPECT_FALSE(Exists(orva + "started.txt"));
  // The sibling product's install asks its own question, and No starts nothing.
  EXPECT_EQ(0, reinterpret_cast<FolderExport>(helper_.Entry("CompleteCorvalinInstall"))("C:\\Orva"));
  seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Would you like to start the CorvalinControl program?", seen[0].text);
  EXPECT_EQ(IDNO, seen[0].answered);
  EXPECT_FALSE(Exists(orva + "started.txt"));
  // RegisterOrvaVegas90 answers 0 whatever it wrote.
  EXPECT_EQ(0, reinterpret_cast<FolderFlagExport>(helper_.Entry("RegisterOrvaVegas90"))("C:\\Orva"));
  // The sibling export answers 1 to the same call, though no host is installed here either.
  EXPECT_EQ(1, reinterpret_cast<FolderFlagExport>(helper_.Entry("RegisterCorvalinVegas90"))("C:\\Orva"));
}

TEST_F(InstallHelper, StartsTheControlProgramFromInstallPathOnlyWhenItIsThere) {
  ScopedBoxes boxes(IDYES);
  // A folder with a blank shows that the program's path goes whole and quoted.
  std::string program = temp_.PathA() + "Orva Folder\\";
  PlaceControlProgram(program);
  // A real program waits under cwd\Orva, and the current directory is set to cwd below. The
  // relative InstallPath "Orva\" would therefore find it if the helper accepted relative paths, so
  // a refusal cannot be explained by a missing file.
  std::string relative = Folder("cwd") + "Orva\\";
  PlaceControlProgram(relative);
  std::string empty = Folder("Empty");
  ASSERT_TRUE(SetCurrentDirectoryA((temp_.PathA() + "cwd").c_str()));
  const struct {
    const char* name;
    std::string installPath;  // "-" for no value
  } refused[] = {{"missing", "-"}, {"folder without the program", empty}, {"relative", "Orva\\"}};
  for (const auto& c : refused) {
    // Drops the value left by the case before, so that "missing" really runs without one.
    DeleteKeyTree(HKEY_LOCAL_MACHINE, OrvaKey);
    if (c.installPath != "-") SetInstallPath(c.installPath);
    // The result is 0 whether or not a program starts, so only the boxes and started.txt can tell
    // the cases apart.
    EXPECT_EQ(0, helper_.CompleteOrvaInstall("C:\\Orva"));
    std::vector<BoxRecord> seen = boxes.Take();
    EXPECT_EQ(1u, seen.size()) << c.name << ": the start question only";
  }
  // With and without the trailing backslash the same program starts.
  for (const std::string& installPath : {program, program.substr(0, program.size() - 1)}) {
    SetInstallPath(installPath);
    // The argument names a folder other than the program's, so a start here shows that InstallPath
    // was used.
    EXPECT_EQ(0, helper_.CompleteOrvaInstall("C:\\Orva"));
    ASSERT_TRUE(WaitForFile(program + "started.txt", 15000)) << installPath;
    std::string note;
    // The file can exist before its text has been written, so an empty read is repeated, up to 100
    // times with 50 ms between, about 5 seconds.
    for (int tries = 0; tries < 100 && note.empty(); ++tries, Sleep(50)) note = FileBytes(program + "started.txt");
    // The first line is the bare path and the second the same path in quotes; a path cut at the
    // blank in "Orva Folder" would match neither.
    EXPECT_EQ(program + "OrvaControl.exe\n\"" + program + "OrvaControl.exe\"\n", note);
    // Otherwise the second round would find the first round's file and pass without a start.
    DeleteFileA((program + "started.txt").c_str());
    EXPECT_EQ(1u, boxes.Take().size());
  }
  // The refused cases had long finished their starts, had there been any.
  EXPECT_FALSE(Exists(relative + "started.txt"));
  SetCurrentDirectoryA(temp_.PathA().c_str());
}

TEST_F(InstallHelper, UninstallWithThePluginOffOnlyDeletesTheLocatedList) {
  std::string host32 = Folder("Host32"), located = Folder("Located");
  InstallHost(host32_, L"host32", host32);
  InstallHost(located_, L"located", located, true);
  // This list has the section but no qt7plug entry, which is the state of a plugin that is off.
  ASSERT_TRUE(PutFile(located + "TalvexOrva.fio2007-config", "[FileIO Plug-Ins]\r\n"));
  ScopedBoxes boxes(IDYES);
  EXPECT_EQ(0, helper_.CompleteOrvaUninstall());
  // No question is asked when there is nothing to switch off.
  EXPECT_TRUE(boxes.Take().empty());
  EXPECT_FALSE(Exists(located + "TalvexOrva.fio2007-config"));
  EXPECT_EQ(HostReleaseList, FileBytes(host32 + "Release.fio2007-config"));
  EXPECT_EQ(0, reinterpret_cast<PlainExport>(helper_.Entry("CompleteCorvalinUninstall"))());
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"CompleteCorvlinUninstall not implemented", seen[0].text);

  // RegisterOrvaVegas90 answers 0 also when every list was written.
  EXPECT_EQ(0, reinterpret_cast<FolderFlagExport>(helper_.Entry("RegisterOrvaVegas90"))("C:\\Orva"));
  // As the result says nothing, the written files are the evidence.
  EXPECT_EQ("[FileIO Plug-Ins]\r\nqt7plug=C:\\Orva\\OrvaVegas90.dll\r\n", FileBytes(host32 + "TalvexOrva.fio2007-config"));
  // InstallHost put a qt7plug entry into this list, so an empty answer means that registering took
  // it out.
  EXPECT_EQ("", IniEntry(located + "Release.fio2007-config", "FileIO Plug-Ins", "qt7plug"));
  EXPECT_TRUE(boxes.Take().empty());
}

// The whole road through wine's Windows Installer: the package's custom
// actions call the helper, whose boxes the box watcher answers.
TEST_F(InstallHelper, PackageInstallAndRemovalThroughMsiexec) {
  std::string host32 = Folder("Host32"), host64 = Folder("Host64"), located = Folder("Located");
  std::string vegas100 = Folder("Vegas100");
  InstallHost(host32_, L"host32", host32);
  InstallHost(host64_, L"host64", host64);
  InstallHost(located_, L"located", located, true);
  // This host has no package and is found through its App Paths value alone. The added L'\0' makes
  // the terminator part of the stored data.
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, AppPathsKey, L"Path", Wide(vegas100) + L'\0'));
  std::string orva = temp_.PathA() + "Orva\\";

  // Must stand before the package, whose constructor runs msiexec to its end and so needs the
  // start question answered meanwhile.
  ScopedBoxes boxes(IDYES);
  InstalledPackage package(L"orva", L"INSTALLDIR=" + Wide(orva));
  ASSERT_TRUE(package.Installed());
  EXPECT_TRUE(WaitForFile(orva + "started.txt", 15000)) << "the control program was not started";
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(Wide(AskStartText), seen[0].text);
  EXPECT_EQ(L"TalvexInstallHelper", seen[0].caption);
  // The test process has the helper loaded too, so the process id shows which copy asked.
  EXPECT_NE(GetCurrentProcessId(), seen[0].pid) << "asked from the installer's process";
  std::string pluginFolder = orva.substr(0, orva.size() - 1);
  const struct {
    const std::string& host;
    const char* plugin;
  } lists[] = {{host32, "OrvaVegas90.dll"}, {host64, "OrvaVegas90-64.dll"}, {located, "OrvaVegas90.dll"},
               {vegas100, "OrvaVegas90-64.dll"}};
  for (const auto& row : lists) {
    EXPECT_EQ("[FileIO Plug-Ins]\r\nqt7plug=" + pluginFolder + "\\" + row.plugin + "\r\n",
              FileBytes(row.host + "TalvexOrva.fio2007-config"));
  }
  // vegas100 is left out because no Release list was ever put there.
  for (const std::string& host : {host32, host64, located}) {
    EXPECT_EQ("", IniEntry(host + "Release.fio2007-config", "FileIO Plug-Ins", "qt7plug")) << host;
  }
  DeleteFileA((orva + "started.txt").c_str());

  // Remove also returns 0 for a package that is not installed, which the assertion on Installed
  // above rules out. The hosts are still installed at this point, so the helper can find their
  // lists.
  EXPECT_EQ(0, package.Remove());
  seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"You have selected to disable the Talvex Orva plugin for Sony Vegas.  Would you like to continue?",
            seen[0].text);
  EXPECT_FALSE(Exists(located + "TalvexOrva.fio2007-config"));
  for (const std::string& host : {host32, host64, located}) {
    // The comparison covers the whole file, so qt7plug must be back with its old value and in its
    // old place.
    EXPECT_EQ(HostReleaseList, FileBytes(host + "Release.fio2007-config")) << host;
  }
  // These lists need only lose their entry, while the located one must be gone. IniEntry gives an
  // empty string for a missing file as well, so either outcome passes here.
  for (const std::string& host : {host32, host64}) {
    EXPECT_EQ("", IniEntry(host + "TalvexOrva.fio2007-config", "FileIO Plug-Ins", "qt7plug")) << host;
  }
}

}  // namespace
