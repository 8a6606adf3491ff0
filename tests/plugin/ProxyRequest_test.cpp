// The Real-Time request as the control program's window receives it: the
// pieces in order, the start message, the cut at 259 characters, the code
// page, and no message at all without the window.
#include "ProxyRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BoxWatcher.h"
#include "ProxyPathBuffer.h"
#include "RequestMessages.h"

namespace {

struct Posted {
  std::string name;
  uint32_t wParam, lParam;
};

// A hidden top-level window titled "Orva" on the test thread; what it was
// posted is collected by pumping this thread's queue.
class ControlWindow {
 public:
  ControlWindow() {
    WNDCLASSW type = {};
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"OrvaRequestTestWindow";
    RegisterClassW(&type);
    window_ = CreateWindowW(type.lpszClassName, L"Orva", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                            type.hInstance, nullptr);
  }
  ~ControlWindow() { DestroyWindow(window_); }
  HWND Handle() const { return window_; }
  std::vector<Posted> Take() {
    std::vector<Posted> posted;
    MSG msg;
    while (PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
      for (int i = 0; i < RequestMessageCount; ++i)
        if (msg.message == RegisterWindowMessageA(RequestMessageNames[i]))
          posted.push_back({RequestMessageNames[i], static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam)});
    }
    return posted;
  }

 private:
  HWND window_;
};

// What the control program assembles from the messages.
std::string Assemble(const std::vector<Posted>& posted) {
  ProxyPathBuffer buffer;
  for (const Posted& p : posted) {
    if (p.name == "Orva Message New Path") buffer.NewPath(p.wParam, p.lParam);
    if (p.name == "Orva Message Add To Path") buffer.AddToPath(p.wParam, p.lParam);
  }
  return buffer.Text();
}

std::wstring PathOfLength(size_t length) {
  std::wstring path = L"C:\\m\\";
  while (path.size() < length) path += static_cast<wchar_t>(L'a' + path.size() % 26);
  return path.substr(0, length);
}

TEST(ProxyRequest, SendsThePathInPiecesThenTheStart) {
  ControlWindow control;
  ASSERT_NE(nullptr, control.Handle());
  const struct {
    size_t length, pieces;
  } cases[] = {{7, 1}, {8, 2}, {15, 2}, {16, 3}, {259, 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::wstring path = PathOfLength(c.length);
    StartProxy(path.c_str());
    std::vector<Posted> posted = control.Take();
    ASSERT_EQ(c.pieces + 1, posted.size());
    EXPECT_EQ("Orva Message New Path", posted[0].name);
    for (size_t i = 1; i < c.pieces; ++i) EXPECT_EQ("Orva Message Add To Path", posted[i].name);
    EXPECT_EQ("Orva Message Start Making Proxy", posted.back().name);
    EXPECT_EQ(0u, posted.back().wParam);
    EXPECT_EQ(0u, posted.back().lParam);
    EXPECT_EQ(std::string(path.begin(), path.end()), Assemble(posted));
  }
  // The first piece of an 8-character path: bytes 0-3 little-endian in wParam.
  StartProxy(L"C:\\a.mov");
  std::vector<Posted> posted = control.Take();
  ASSERT_EQ(3u, posted.size());
  EXPECT_EQ(0x615C3A43u, posted[0].wParam);
  EXPECT_EQ(0x766F6D2Eu, posted[0].lParam);
  EXPECT_EQ(0u, posted[1].wParam) << "the second piece holds only the terminating zero";
  EXPECT_EQ(0u, posted[1].lParam);
}

TEST(ProxyRequest, LongPathsAreCutTo259Characters) {
  ControlWindow control;
  std::wstring path = PathOfLength(300);
  StartProxy(path.c_str());
  std::vector<Posted> posted = control.Take();
  ASSERT_EQ(34u, posted.size());
  EXPECT_EQ(std::string(path.begin(), path.begin() + 259), Assemble(posted));
}

TEST(ProxyRequest, NamesTravelInTheSystemCodePage) {
  ControlWindow control;
  // A character of the system code page goes as its byte there.
  wchar_t accented = 0;
  char byte = static_cast<char>(0xE9);
  ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, &byte, 1, &accented, 1));
  std::wstring path = std::wstring(L"C:\\caf") + accented + L".mov";
  StartProxy(path.c_str());
  std::vector<Posted> posted = control.Take();
  ASSERT_EQ(3u, posted.size());
  EXPECT_EQ(std::string("C:\\caf\xE9.mov"), Assemble(posted));
  // One without a form there would reach the control program as another name: nothing is sent.
  char text[ProxyRequestBufferBytes];
  const wchar_t strange[] = L"C:\\\x4E2D\x6587\x0416.mov";
  if (!ProxyRequestText(strange, text)) {
    StartProxy(strange);
    EXPECT_TRUE(control.Take().empty());
  }
}

TEST(ProxyRequest, WithoutTheControlProgramNothingIsSentAndTheUserIsTold) {
  ASSERT_EQ(nullptr, FindWindowA(nullptr, "Orva"));
  ScopedBoxes boxes;
  StartProxy(L"C:\\a.mov");
  StartProxy(L"C:\\b.mov");
  std::vector<BoxRecord> seen = boxes.Take();
  ASSERT_EQ(2u, seen.size()) << "a box each time";
  EXPECT_EQ(L"Unable to locate server", seen[0].text);
  EXPECT_EQ(L"Orva::StartOrva", seen[0].caption);
}

}  // namespace
