// The settings dialog's General page: playback mode and Real-Time file size.
#pragma once

#include <windows.h>

#include "Associative_List.h"
#include "QelDialog.h"
#include "ZorFont.h"

constexpr int GeneralPageId = 1;

// A radio group of bitmap push buttons: the selected one shows its "D"
// bitmap, the others their "U" bitmap.
class ImageButtonGroup {
 public:
  struct ButtonItem {
    HWND window = nullptr;
    HBITMAP normal = nullptr;    // resource name + "U"
    HBITMAP selected = nullptr;  // resource name + "D"
    int controlId = 0;
  };

  ImageButtonGroup() = default;
  ~ImageButtonGroup();
  ImageButtonGroup(const ImageButtonGroup&) = delete;
  ImageButtonGroup& operator=(const ImageButtonGroup&) = delete;

  void SetParent(HWND parent) { parent_ = parent; }
  void Add(const char* resourceName, int controlId);
  void SizeToBitmaps();
  void Select(int controlId);
  int GetSelected() const { return selected_; }

 private:
  HWND parent_ = nullptr;
  int selected_ = 0;
  Associative_List<int, ButtonItem> items_;
};

class DlgOptionsGeneral : public QelDialog {
 public:
  DlgOptionsGeneral(HINSTANCE instance, const char* templateName, HWND parent, int id);
  ~DlgOptionsGeneral() override;

  INT_PTR OnInitDialog() override;
  void OnCommand(int controlId) override;
  bool Apply() override;
  void SetResolutionPosition(int position);
  void OnResolutionSlider();

 private:
  ZorFont recommendationFont_;
  ImageButtonGroup quality_;
  HBITMAP slow_ = nullptr;
  HBITMAP fast_ = nullptr;
};

// The recommendation under the trackbar, by position.
const char* ResolutionText(int position);
// ProxyFrameSize as the trackbar shows it, and back.
int ResolutionPositionOf(int proxyFrameSize);
int ProxyFrameSizeOf(int position);
