/*
 * Loads the Advanced page's controls from the values under OrvaSettingsKey and writes them back in
 * Apply. The check boxes go through one table, kChecks, for both directions, while the output
 * folder and the manual/auto radio pair are handled on their own. Edits stay in the controls until
 * Apply runs. The plug-in button is the exception: it acts at once through TogglePlugin and has
 * nothing to save.
 */
#include "DlgOptionsAdvanced.h"

#include "HostPluginConfig.h"
#include "OrvaSettings.h"
#include "RegistryValues.h"
#include "SmallTools.h"
#include "resource.h"

namespace {

constexpr int TooltipWidth = 300;

// Holds the address of the variable with the value's name, not the name itself, so the name is
// fetched only when a box is loaded or saved and the table does not depend on the order in which
// static objects are set up.
struct CheckSetting {
  int controlId;
  const char* const* setting;
};
// Apply writes them in this order.
const CheckSetting kChecks[] = {
    {IDC_USE_PROXY, &SettingUseProxy},           {IDC_MARK_FRAME_RED, &SettingMarkFrameRed},
    {IDC_YUV_MARK_MODE, &SettingYuvMarkMode},    {IDC_YUV10_BIT_MODE, &SettingYuv10BitMode},
    {IDC_USE_COMPUTER_RGB, &SettingUseComputerRGB}, {IDC_PROXY_HIGH_PRIORITY, &SettingProxyHighPriority},
};

const struct {
  int controlId;
  const char* text;
} kTooltips[] = {
    {IDC_USE_PROXY, "Create Orva Real-Time files in the background. Orva will use the Real-Time files to get faster "
                    "playback in the Orva Red mode."},
    {IDC_PROXY_OUTPUT_FOLDER, "This is the folder where Orva files are stored. If this selection is blank, by default "
                              "the files are stored in the ORVA subfolder with the source files."},
    {IDC_BROWSE_FOLDER, "Select a folder to store the Orva files are stored. By default the Orva files are stored in "
                        "an ORVA subfolder with the source files."},
    {IDC_MARK_FRAME_RED, "Draw a red border when using Red (Real-Time) mode. Will mark rendered material that was not "
                         "done at high resolution."},
    {IDC_YUV10_BIT_MODE, "Use 10-bit YUV mode in the plug-in to render higher quality images with fewer banding "
                         "artifacts."},
    {IDC_YUV_MARK_MODE, "Use YUV mark mode, mark the frames with 'YUV-10' in the corner to show that the 10-bit YUV "
                        "mode is working."},
    {IDC_PROXY_HIGH_PRIORITY, "Select to make Orva file creation run faster. This is only recommended if you are not "
                              "working on your computer or you plan to leave your computer."},
    {IDC_TOGGLE_PLUGIN, "Select to enable or disable the Orva I plugin. You must enable the Orva I plugin before "
                        "using it."},
    {IDC_USE_COMPUTER_RGB, "Use high-contrast video suitable for online presentation. Do not use with projects that "
                           "will play back on video monitors."},
    {IDC_MANUAL_CONTROL_COLUMN, "Manual: Orva Red enables Real-Time mode."},
    {IDC_MANUAL_CONTROL_PREVIEW, "Auto: Vegas Preview-Half enables Real-Time mode."},
};

// A box in the third, indeterminate state counts as not checked.
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

}  // namespace

DlgOptionsAdvanced::DlgOptionsAdvanced(HINSTANCE instance, const char* templateName, HWND parent, int id)
    : QelDialog(instance, templateName, parent, id) {}

// Asks for the current state each time instead of flipping the caption, so the button offers the
// opposite of what IsPluginEnabled reports.
void DlgOptionsAdvanced::ShowPluginState() {
  SetDlgItemTextA(Handle(), IDC_TOGGLE_PLUGIN, IsPluginEnabled() ? "Disable Orva Plugin" : "Enable Orva Plugin");
}

INT_PTR DlgOptionsAdvanced::OnInitDialog() {
  for (const CheckSetting& check : kChecks) {
    // Any nonzero value ticks the box; Apply then stores it as 1.
    bool on = ReadRegistryInt(*check.setting, OrvaSettingsKey) != 0;
    CheckDlgButton(Handle(), check.controlId, on ? BST_CHECKED : BST_UNCHECKED);
  }
  QelString folder;
  SetDlgItemTextA(Handle(), IDC_PROXY_OUTPUT_FOLDER,
                  ReadRegistryString(SettingProxyOutputFolder, folder, OrvaSettingsKey));
  bool manual = ReadRegistryInt(SettingManualControl, OrvaSettingsKey) != 0;
  // Clears the buttons whose ids lie from the first to the second id given and checks the third,
  // so the column button needs the lower id and unrelated controls must stay out of that range.
  CheckRadioButton(Handle(), IDC_MANUAL_CONTROL_COLUMN, IDC_MANUAL_CONTROL_PREVIEW,
                   manual ? IDC_MANUAL_CONTROL_COLUMN : IDC_MANUAL_CONTROL_PREVIEW);
  ShowPluginState();
  QelTools& tools = Tools();
  tools.SetMaxTipWidth(TooltipWidth);
  bool first = true;
  for (const auto& tip : kTooltips) {
    // The last argument is false for the first tip and true for the rest.
    tools.Add(Handle(), tip.controlId, tip.text, !first);
    first = false;
  }
  SetFocus(Item(IDC_PROXY_OUTPUT_FOLDER));
  // For WM_INITDIALOG, 0 tells Windows that the focus was set by hand; a nonzero answer would move
  // it to the default control.
  return 0;
}

void DlgOptionsAdvanced::OnCommand(int controlId) {
  if (controlId == IDC_BROWSE_FOLDER) {
    QelString chosen;
    // Only the text on the page changes here; Apply stores it. When BrowseForFolder returns false
    // the earlier folder stays.
    if (BrowseForFolder(chosen, "Select Output Folder for Orva files", 0, 0))
      SetDlgItemTextA(Handle(), IDC_PROXY_OUTPUT_FOLDER, chosen.Text());
  } else if (controlId == IDC_TOGGLE_PLUGIN) {
    if (TogglePlugin()) ShowPluginState();
  }
}

bool DlgOptionsAdvanced::Apply() {
  char folder[ProxyFolderBuffer] = "";
  WriteRegistryInt(SettingUseProxy, Checked(Handle(), IDC_USE_PROXY) ? 1 : 0, OrvaSettingsKey);
  // Reads at most the buffer's size and cuts longer text. An empty box gives an empty string,
  // which is stored like any other folder.
  GetDlgItemTextA(Handle(), IDC_PROXY_OUTPUT_FOLDER, folder, sizeof folder);
  WriteRegistryString(SettingProxyOutputFolder, folder, OrvaSettingsKey);
  for (const CheckSetting& check : kChecks) {
    // Already written above, ahead of the folder, so the loop must not write it a second time.
    if (check.controlId == IDC_USE_PROXY) continue;
    WriteRegistryInt(*check.setting, Checked(Handle(), check.controlId) ? 1 : 0, OrvaSettingsKey);
  }
  // Stored inverted against the button that is read: Preview checked gives 0, otherwise 1, which
  // OnInitDialog turns back into the Column button.
  WriteRegistryInt(SettingManualControl, Checked(Handle(), IDC_MANUAL_CONTROL_PREVIEW) ? 0 : 1, OrvaSettingsKey);
  return true;
}
