// OrvaControl.exe as it runs: one instance per logon, its window, its block,
// its boxes and the messages the plug-in sends it.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>

#include "BlockClient.h"
#include "BoxWatcher.h"
#include "ControlFaceSupport.h"
#include "ControlProgram.h"
#include "OrvaSettings.h"
#include "RegistryValues.h"
#include "TestFiles.h"

namespace {

// A window of the test that records the single-instance broadcast.
struct BroadcastListener {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageA returns 0 when it fails, and 0 is also WM_NULL; without the second
    // check a failed registration would count every WM_NULL as a broadcast.
    if (message == Message() && message != 0) {
      ++received;
      lastWParam = wParam;
      lastLParam = lParam;
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Registering the same string gives the same number in every process of the session, so the test
  // need not be told the program's message number.
  static UINT Message() { return RegisterWindowMessageA("OrvaControl"); }
  BroadcastListener() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvaBroadcastListener";
    RegisterClassW(&windowClass);
    // The window has no parent because broadcasts go to top-level windows only. It is never shown,
    // which does not keep broadcasts from reaching it.
    window = CreateWindowW(L"OrvaBroadcastListener", L"listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }
  ~BroadcastListener() { DestroyWindow(window); }
  HWND window;
  // The window procedure is a static callback with no object at hand, so the records are static
  // too. Nothing resets them: a second test using a listener would start from the counts of the
  // first.
  static int received;
  static WPARAM lastWParam;
  static LPARAM lastLParam;
};
int BroadcastListener::received = 0;
WPARAM BroadcastListener::lastWParam = 0;
LPARAM BroadcastListener::lastLParam = 0;

// Follows one instance through its start-up, a second start that only wakes it, and a fresh start
// after it has ended. The listener is created first so that it is in place when the second start
// broadcasts.
TEST(ControlProgram, SecondStartPostsTheMessageAndEndsWithoutALogLine) {
  BroadcastListener listener;
  ControlProgram first;
  ASSERT_NE(nullptr, first.Start());
  // The one-shot timer asks for the settings once, two seconds after start.
  ASSERT_TRUE(WaitForLogLines("OpenConfigureDialog", 1, 10000));
  // With a two-second period a repeating timer would fire twice more within 4500 ms, so a count
  // still at 1 shows that it was stopped.
  PumpMessages(4500);
  EXPECT_EQ(1u, CountLogLines(ControlLogLines(), "OpenConfigureDialog")) << "the timer fired again";
  // A second start while the settings are open changes nothing; closed, they open again.
  HWND settings = WaitForTopWindow(first.Process().Pid(), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(settings));
  std::vector<std::string> before = ControlLogLines();

  ChildProcess second;
  ASSERT_TRUE(second.Start(ControlProgramPath()));
  // A value the program is not expected to return, so that the later check for 0 cannot pass on a
  // variable nobody wrote.
  DWORD code = 99;
  // The wait is cut into 20 ms turns of pumping instead of one long block, because the listener's
  // window belongs to this thread and gets the posted broadcast only while messages are pumped
  // here.
  DWORD start = GetTickCount();
  while (!second.WaitForExit(0, &code) && GetTickCount() - start < 15000) PumpMessages(20);
  EXPECT_FALSE(second.Running());
  EXPECT_EQ(0u, code);
  // Gives a broadcast still in the queue time to arrive, and a wrongly repeated one time to be
  // counted.
  PumpMessages(300);
  EXPECT_EQ(1, BroadcastListener::received);
  EXPECT_EQ(100u, BroadcastListener::lastWParam);
  EXPECT_EQ(0, BroadcastListener::lastLParam);

  // The only new line is the running instance opening its settings.
  ASSERT_TRUE(WaitForLogLines("OpenConfigureDialog", 2, 5000));
  std::vector<std::string> after = ControlLogLines();
  // Exactly one more line, which the next check finds to be the first instance's, leaves no room
  // for a line from the second start.
  ASSERT_EQ(before.size() + 1, after.size());
  EXPECT_EQ(1u, CountLogLines(std::vector<std::string>(after.end() - 1, after.end()), "OpenConfigureDialog"));
  EXPECT_TRUE(first.Process().Running());

  // After the first instance ends, the next start is a first instance again.
  first.Process().Stop();
  // The constructor deletes the log, so the "LogInitialize" line awaited below can only come from
  // this start. The first process has to be stopped before this, or Start would wait for the mutex
  // in vain.
  ControlProgram again;
  EXPECT_NE(nullptr, again.Start());
  EXPECT_TRUE(WaitForLogLines("LogInitialize", 1, 5000));
}

TEST(ControlProgram, SharedBlockAdmitsOnlyTheUserAndTheSystem) {
  ControlProgram program;
  ASSERT_NE(nullptr, program.Start());
  // READ_CONTROL is needed to read the access list, FILE_MAP_READ to map the view further down.
  HANDLE section = OpenFileMappingA(FILE_MAP_READ | READ_CONTROL, FALSE, "Local\\Talvex-OrvaQT");
  ASSERT_NE(nullptr, section) << GetLastError();
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The result is the error code itself, not something to fetch with GetLastError. The list
  // returned in acl points into descriptor, so descriptor is freed only after the loop over the
  // entries.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            GetSecurityInfo(section, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor));
  ASSERT_NE(nullptr, acl) << "a null access list admits everyone";
  ASSERT_EQ(2u, acl->AceCount);

  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char userBuffer[256];
  DWORD size = sizeof userBuffer;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuffer, size, &size));
  CloseHandle(token);
  // The SID lies in userBuffer behind the TOKEN_USER structure, so this pointer is good only as
  // long as the buffer is.
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid;
  BYTE systemBuffer[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemBuffer;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemBuffer, &systemSize));

  // Both flags are needed beside the count of two: two entries for the same user would pass the
  // count but leave sawSystem false.
  bool sawUser = false, sawSystem = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    // SidStart is merely the first DWORD of a SID of varying length that runs on past the
    // structure, hence its address is taken.
    PSID sid = &ace->SidStart;
    if (EqualSid(sid, user)) sawUser = true;
    else if (EqualSid(sid, systemBuffer)) sawSystem = true;
    else ADD_FAILURE() << "entry " << i << " admits someone else";
  }
  EXPECT_TRUE(sawUser);
  EXPECT_TRUE(sawSystem);
  LocalFree(descriptor);

  // The program set the block idle; it is the full size.
  void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(nullptr, view);
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(view, &info, sizeof info);
  // The region is counted in whole pages, so it may exceed the size asked for: with 4096-byte
  // pages, 9216024 bytes take 2251 pages, or 9220096 bytes.
  EXPECT_GE(info.RegionSize, static_cast<SIZE_T>(9216024));
  int32_t state;
  std::memcpy(&state, static_cast<char*>(view) + 4, 4);
  EXPECT_EQ(0, state);
  UnmapViewOfFile(view);
  CloseHandle(section);
}

// Covers the other order of creation: the section exists before the program starts, with an access
// list that gives the user less than full access. A program that asked for more than read and
// write would be refused.
TEST(ControlProgram, OpensTheBlockThePlugInMadeWithReadAndWriteForTheUser) {
  // As the plug-in makes it when it comes first: the user may read and write, the system all.
  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char userBuffer[256];
  DWORD size = sizeof userBuffer;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBuffer, size, &size));
  CloseHandle(token);
  char* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid, &sid));
  // D:P is a protected access list that takes no inherited entries. The first entry allows the
  // user generic read and write, the second allows the local system (SY) everything.
  std::string sddl = std::string("D:P(A;;GRGW;;;") + sid + ")(A;;GA;;;SY)";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE | SEC_COMMIT, 0, 9216024,
                                      "Local\\Talvex-OrvaQT");
  LocalFree(descriptor);
  ASSERT_NE(nullptr, section);
  ASSERT_NE(ERROR_ALREADY_EXISTS, GetLastError()) << "the block was there before the test";
  auto* view = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(nullptr, view);
  // A new section is filled with zeros, so the state is first set to something else; otherwise the
  // 0 expected below would be there without the program doing anything.
  const int32_t busy = 6;
  std::memcpy(view + 4, &busy, 4);

  ScopedBoxes boxes;
  ControlProgram program;
  ASSERT_NE(nullptr, program.Start());
  PumpMessages(500);
  EXPECT_TRUE(boxes.Take().empty()) << "the program could not open the plug-in's block";
  int32_t state = -1;
  std::memcpy(&state, view + 4, 4);
  EXPECT_EQ(0, state) << "the program set the shared block idle";
  UnmapViewOfFile(view);
  CloseHandle(section);
}

TEST(ControlProgram, BlockThatCannotBeMadeIsToldAndTheProgramRunsOn) {
  // Another kind of object holds the name, so the section cannot be made.
  HANDLE squatter = CreateMutexA(nullptr, FALSE, "Local\\Talvex-OrvaQT");
  ASSERT_NE(nullptr, squatter);
  // Set up before the program, since the box belongs to its start-up.
  ScopedBoxes boxes;
  ControlProgram program;
  EXPECT_NE(nullptr, program.Start());
  ASSERT_TRUE(boxes.WaitFor(1));
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(L"Orva Server", seen[0].caption);
  EXPECT_EQ(L"Failed to initialize Orva Server", seen[0].text);
  EXPECT_EQ(program.Process().Pid(), seen[0].pid);
  EXPECT_TRUE(program.Process().Running());
  CloseHandle(squatter);
}

TEST(ControlProgram, EnterInTheQualityWindowEndsTheProgram) {
  ControlProgram program;
  HWND window = program.Start();
  ASSERT_NE(nullptr, window);
  EXPECT_FALSE(IsWindowVisible(window)) << "the quality window starts hidden";
  // The keys are posted, not sent, so that they pass through the program's message loop as real
  // keystrokes do; a sent message would go straight to the window procedure.
  PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageA(window, WM_KEYUP, VK_RETURN, 0xC01C0001);
  DWORD code = 99;
  EXPECT_TRUE(program.Process().WaitForExit(10000, &code));
  EXPECT_EQ(0u, code);
}

// Starts the program with its static objects noting their starts and ends
// in `trace`.
HWND StartTracingStatics(ControlProgram& program, const std::wstring& trace) {
  // A child process gets its environment when it is created, so the variable has to be set before
  // Start. Clearing it afterwards does not touch the running child but keeps later starts in this
  // test process untraced.
  SetEnvironmentVariableW(L"ORVA_STATIC_TRACE", trace.c_str());
  HWND window = program.Start();
  SetEnvironmentVariableW(L"ORVA_STATIC_TRACE", nullptr);
  return window;
}

TEST(ControlProgram, StaticObjectsEndInTheReverseOrderOfTheirStart) {
  // Declared before program and so destroyed after it: the folder is still there while the program
  // may write its trace.
  TempFolder folder;
  std::wstring trace = folder.Path() + L"statics.txt";
  ControlProgram program;
  HWND window = StartTracingStatics(program, trace);
  ASSERT_NE(nullptr, window);
  PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ASSERT_TRUE(program.Process().WaitForExit(10000));
  std::string notes;
  ASSERT_TRUE(ReadWholeFile(trace, &notes));
  // The second half mirrors the first, from -18 down to -1. The number 16 is absent from both
  // halves, so it must not turn up in either.
  EXPECT_EQ("+1 +2 +3 +4 +5 +6 +7 +8 +9 +10 +11 +12 +13 +14 +15 +17 +18 -18 -17 -15 -14 -13 -12 -11 -10 -9 -8 -7 -6 -5 -4 -3 -2 -1 ", notes);
}

void SendPath(HWND window, const char* newPath, const char* addToPath, const char* start, const std::string& path);

// A Real-Time worker held by its message box when the program is ended:
// after the wait for it the program ends at once, and none of its static
// objects (the maker's, the queue's) is destroyed under the worker.
TEST(ControlProgram, AWorkerThatCannotBeStoppedOutlivesNothingItUses) {
  TempFolder folder;
  std::wstring trace = folder.Path() + L"statics.txt";
  ControlProgram program;
  HWND window = StartTracingStatics(program, trace);
  ASSERT_NE(nullptr, window);
  WriteRegistryInt(SettingUseProxy, 1, OrvaSettingsKey);
  // The queue's timer runs once the settings dialog of the start is closed.
  HWND settings = program.Process().WaitForWindow(L"Talvex ORVA I Settings", 30000);
  ASSERT_NE(nullptr, settings);
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ScopedBoxes boxes(BoxHeld);
  SendPath(window, "Orva Message New Path", "Orva Message Add To Path", "Orva Message Start Making Proxy",
           "Z:" ORVA_TEST_DATA "/movie/notamovie.mov");
  // The box proves that the worker is running and held before Enter is posted. Without this wait
  // the program could end with no worker at all, and the test would see an ordinary shutdown.
  ASSERT_TRUE(boxes.WaitFor(1, 20000)) << "the worker's box did not come";
  EXPECT_EQ(L"Not an Orva (Quicktime) file", boxes.Take().front().text);
  PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageA(window, WM_KEYUP, VK_RETURN, 0xC01C0001);
  ASSERT_TRUE(program.Process().WaitForExit(90000));
  // The trace is written by the last exit handler of all: none ran.
  std::string notes;
  EXPECT_FALSE(ReadWholeFile(trace, &notes)) << "static objects ended under the worker: " << notes;
  EXPECT_EQ(1u, CountLogLines(ControlLogLines(), "CCorvalin2App::InitInstance"));
}

// Sends a path as 8-byte pieces, two 32-bit words to a message, and then the start message.
// "C:\a.mov" has 8 characters; the closing zero makes 9 and padding makes 16, so newPath carries
// the text and one addToPath carries eight zeros. The receiver thus gets a terminating zero even
// when the length is a multiple of 8. Messages posted by one thread to one window keep their
// order, which the pieces rely on.
void SendPath(HWND window, const char* newPath, const char* addToPath, const char* start, const std::string& path) {
  std::string bytes = path;
  bytes.push_back('\0');
  while (bytes.size() % 8) bytes.push_back('\0');
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint32_t words[2];
    std::memcpy(words, bytes.data() + at, 8);
    PostMessageA(window, RegisterWindowMessageA(at == 0 ? newPath : addToPath), words[0], words[1]);
  }
  PostMessageA(window, RegisterWindowMessageA(start), 0, 0);
}

HWND WaitForAbout(DWORD pid) { return WaitForTopWindow(L"About Talvex Orva I", 5000, pid); }

TEST(ControlProgram, SystemMenuOpensTheSettingsOrTheAboutBox) {
  ControlProgram program;
  HWND window = program.Start();
  ASSERT_NE(nullptr, window);
  ASSERT_TRUE(WaitForLogLines("OpenConfigureDialog", 1, 10000));  // the start-up timer's
  HWND settings = WaitForTopWindow(program.Process().Pid(), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(settings));
  // The start-up timer's dialog accounts for the first "OpenConfigureDialog" line and this command
  // for the second. The count must then stay at 2 through the About box.
  PostMessageA(window, WM_SYSCOMMAND, 103, 0);
  settings = WaitForTopWindow(program.Process().Pid(), SettingsTitle, nullptr);
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(2u, CountLogLines(ControlLogLines(), "OpenConfigureDialog"));
  PostMessageA(settings, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(WaitForGone(settings));

  PostMessageA(window, WM_SYSCOMMAND, 16, 0);
  HWND about = WaitForAbout(program.Process().Pid());
  ASSERT_NE(nullptr, about);
  // While the About box runs its modal loop the quality window still takes requests.
  SendPath(window, "Orva Message New Path", "Orva Message Add To Path", "Orva Message Start Making Proxy", "C:\\a.mov");
  EXPECT_TRUE(WaitForLogLines("addToProxyQueue", 1, 5000));
  PostMessageA(about, WM_COMMAND, IDOK, 0);
  // At most 500 turns of 10 ms, about five seconds, for the box to go.
  for (int i = 0; i < 500 && IsWindow(about); ++i) Sleep(10);
  EXPECT_FALSE(IsWindow(about));
  EXPECT_EQ(2u, CountLogLines(ControlLogLines(), "OpenConfigureDialog")) << "16 is not the settings command";
}

TEST(ControlProgram, CloseBoxOnlyHidesTheQualityWindow) {
  ControlProgram program;
  HWND window = program.Start();
  ASSERT_NE(nullptr, window);
  // The window starts hidden, so it has to be shown first for its later invisibility to mean
  // anything.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  // SendMessageA returns only when the window has handled the close, so visibility can be checked
  // at once. The pumping after that gives a program that was wrongly ending the time to do so.
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(window));
  PumpMessages(300);
  EXPECT_TRUE(program.Process().Running());
}

// Reads the control's own style bit. IsWindowVisible would also ask about the parents and report
// false for both pictures, because the quality window is hidden.
bool Shown(HWND control) { return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0; }

TEST(ControlProgram, ClickTogglesQuality) {
  ControlProgram program;
  HWND window = program.Start();
  ASSERT_NE(nullptr, window);
  // Only a stored 1 turns into 0. Every other value here, including 2 and -1, which are neither
  // mode, turns into 1.
  const struct {
    int stored, expected;
  } cases[] = {{0, 1}, {1, 0}, {2, 1}, {-1, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, WriteRegistryInt(SettingQuality, c.stored, OrvaSettingsKey)) << c.stored;
    DWORD_PTR answer;
    // The call returns after the click has been handled, so the registry and the pictures can be
    // read without waiting; the timeout keeps a hung program from blocking the test.
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), SMTO_BLOCK, 5000, &answer));
    EXPECT_EQ(c.expected, ReadRegistryInt(SettingQuality, OrvaSettingsKey)) << "stored " << c.stored;
    // The picture of the new mode is shown, the other one hidden (the window itself stays hidden).
    EXPECT_EQ(c.expected == 1, Shown(GetDlgItem(window, 1005))) << "stored " << c.stored;
    EXPECT_EQ(c.expected == 0, Shown(GetDlgItem(window, 1007))) << "stored " << c.stored;
  }
}

TEST(ControlProgram, RealTimeRequestReachesTheQueueWithItsPath) {
  ControlProgram program;
  HWND window = program.Start();
  ASSERT_NE(nullptr, window);
  const std::string path = "C:\\Movies\\MVI_0042.MOV";
  // The older names are registered but nobody answers them.
  SendPath(window, "Corvalin Message New Path", "Corvalin Message Add To Path", "Corvalin Message Start Making Proxy",
           "C:\\old.mov");
  SendPath(window, "Orva Message New Path", "Orva Message Add To Path", "Orva Message Start Making Proxy", path);
  // The older messages were posted first, so they are taken from the queue before the ones that
  // produce this line. The extra pumping leaves time for a stray second line before the count is
  // made.
  ASSERT_TRUE(WaitForLogLines("addToProxyQueue", 1, 5000));
  PumpMessages(300);
  std::vector<std::string> lines = ControlLogLines();
  EXPECT_EQ(1u, CountLogLines(lines, "addToProxyQueue"));
  std::string last;
  for (const std::string& line : lines)
    if (CountLogLines({line}, "addToProxyQueue")) last = line;
  // The message is what follows the last " : " of the line. The colon in "C:\Movies" has no spaces
  // around it and so does not split the path.
  EXPECT_EQ(path, last.substr(last.rfind(" : ") + 3));
}

TEST(ControlProgram, UnknownServersAndUnreadableMoviesGetNoReply) {
  ControlProgram program;
  ASSERT_NE(nullptr, program.Start());
  blockclient::BlockClient client;
  ASSERT_TRUE(client.Open());
  ScopedBoxes boxes;
  for (int32_t code : {blockclient::Close, blockclient::GetFrame, blockclient::GetAudio,
                       blockclient::SetAudioPosition, blockclient::ReadHeaders}) {
    SCOPED_TRACE(code);
    std::strcpy(reinterpret_cast<char*>(client.Bytes(16)), "C:\\x.mov");
    ASSERT_TRUE(client.Send(77, code));
    // The server has taken the message when the window answers again.
    DWORD_PTR answer;
    SendMessageTimeoutA(client.Window(), WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer);
    // A request without a reply leaves the block as it was sent: the code is still the state and
    // 77 still stands in the first word.
    EXPECT_EQ(code, client.State());
    EXPECT_EQ(77, client.Word(0));
  }
  // A file that is no movie: no reply, the client's wait runs out.
  int32_t id = 0, result = -1;
  std::vector<uint8_t> header;
  std::string notAMovie = "Z:" + std::string(ORVA_SOURCE_DIR) + "/README.md";
  for (char& c : notAMovie)
    if (c == '/') c = '\\';
  EXPECT_FALSE(client.OpenMovie(notAMovie, &id, &header, &result));
  EXPECT_EQ(blockclient::ReadHeaders, client.State());
  // Boxes raised on the way are taken but not judged; what counts is that the request stays
  // unanswered and the program runs on.
  boxes.Take();
  EXPECT_TRUE(program.Process().Running());
}

}  // namespace
