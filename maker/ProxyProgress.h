// What the Real-Time maker tells of the file it makes, to whoever shows it:
// the progress window in the program, a recorder in the tests. Called on the
// maker's thread.
#pragma once

class ProxyProgress {
 public:
  virtual ~ProxyProgress() = default;
  // Caption := the source's name, bar := percent.
  virtual void SetProgress(const char* text, int percent) = 0;
  // SW_SHOW or SW_HIDE.
  virtual void Show(int command) = 0;
};
