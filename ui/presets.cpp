// Presets in the interface: the presets list of the current preset file, Open, Save (with the
// save-as dialog) and Delete. The file format and its operations belong to the parameter
// collection; this side only chooses the file, asks for names and shows the outcome.
#include <cstring>
#include <string>
#include <vector>

#include "hostsvc/debug_log.h"
#include "params/parameters.h"
#include "params/undo.h"
#include "ui/interface_ids.h"
#include "ui/interface_internal.h"
#include "ui/module_globals.h"

pfPreviewWin32* g_pSaveAsOwner = nullptr;

namespace {

constexpr int kNameLimit = 255;  // bytes including the terminating zero

HWND Presets(const pfPreviewWin32& owner) { return GetDlgItem(owner.m_hInterface, IDC_PRESETS); }

// The text of the selected entry, when it is shorter than the limit; empty otherwise.
std::string SelectedName(HWND combo) {
  const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR || length >= kNameLimit) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The combo's text (the selected entry's, or empty), at most 254 characters.
std::string ComboText(HWND combo) {
  char text[kNameLimit] = {};
  GetWindowTextA(combo, text, kNameLimit);
  return text;
}

void SelectByName(HWND combo, const std::string& name) {
  const LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(name.c_str()));
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index == CB_ERR ? -1 : index), 0);
}

void EnableItem(HWND dialog, int id, bool enabled, const char* onText, const char* offText) {
  EnableWindow(GetDlgItem(dialog, id), enabled ? TRUE : FALSE);
  LogTrace(enabled ? onText : offText);
}

void Failed(HWND owner, const char* text) { MessageBoxA(owner, text, "Presets", MB_OK | MB_ICONEXCLAMATION); }

}  // namespace

void pfPreviewWin32::UpdateSettingsList() {
  const HWND combo = m_hInterface != nullptr ? Presets(*this) : nullptr;
  const std::string remembered = combo != nullptr ? SelectedName(combo) : std::string();
  if (combo != nullptr) SendMessageA(combo, CB_RESETCONTENT, 0, 0);

  std::vector<std::string> names;
  if (!m_pFilter->GetParameters().GetSettingNames(m_strPresetPath, names, m_pFilter->GetFilterName())) {
    m_strPresetPath.clear();
  }
  LogTrace(LogText("m_hInterface(0x", LogPointer{m_hInterface}, ")"));
  if (m_hInterface == nullptr) return;

  EnableItem(m_hInterface, IDC_DELETE_PRESET, !names.empty(), "enabled delete", "disabled delete");
  const bool havePath = !m_strPresetPath.empty();
  EnableWindow(GetDlgItem(m_hInterface, IDC_SAVE_PRESET), havePath ? TRUE : FALSE);
  EnableItem(m_hInterface, IDC_PRESETS, havePath, "enabled save and combo", "disabled save and combo");
  for (const std::string& name : names) {
    LogTrace("about to add string: " + name);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  if (!remembered.empty()) {
    LogTrace("select setting: " + remembered);
    SelectByName(combo, remembered);
  }
}

void pfPreviewWin32::OnChangeSettingFile() {
  char file[256] = {};
  std::strncpy(file, m_strPresetPath.c_str(), sizeof file - 1);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = m_hInterface;
  dialog.lpstrFilter = "Dunoveil presets (*.cfg)\0*.cfg\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrTitle = "Open or create a preset file";
  dialog.lpstrDefExt = "cfg";
  dialog.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
  if (!GetOpenFileNameA(&dialog)) return;

  const std::string path = file;
  std::string owner = m_pFilter->GetFilterName();
  if (m_pFilter->GetParameters().IsSettingFileValid(path, owner)) {
    m_strPresetPath = path;
    UpdateSettingsList();
    return;
  }
  const std::string text = owner == m_pFilter->GetFilterName()
                               ? std::string("The file you selected is no valid Settingsfile.")
                               : "The preset file you selected belongs to another filter: " + owner;
  MessageBoxA(m_hInterface, text.c_str(), "An error occurred", MB_OK | MB_ICONEXCLAMATION);
}

void OnPresetSelected() {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr) return;
  const HWND combo = Presets(*owner);
  if (SendMessageA(combo, CB_GETCURSEL, 0, 0) == CB_ERR) return;
  const std::string name = SelectedName(combo);
  if (name.empty()) return;
  owner->m_pFilter->GetParameters().LoadSettings(name, owner->m_strPresetPath,
                                                 &owner->m_pFilter->GetUndoStack());
  owner->UpdateSettingsList();
}

void OnDeletePreset() {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr) return;
  const HWND combo = Presets(*owner);
  const LRESULT selected = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return;
  if (MessageBoxA(owner->m_hInterface, "Do you really want to delete this preset?", "Delete preset?",
                  MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  const std::string name = ComboText(combo);
  // The neighbour becomes current: the entry before, or after the first one.
  const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  const LRESULT next = selected > 0 ? selected - 1 : (count > 1 ? 1 : -1);
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(next), 0);

  pfParameters& parameters = owner->m_pFilter->GetParameters();
  const bool deleted = parameters.DeleteSettings(name, owner->m_strPresetPath);
  owner->UpdateSettingsList();
  if (!deleted) Failed(owner->m_hInterface, "The preset could not be deleted. The preset file is unchanged.");
  parameters.LoadSettings(ComboText(combo), owner->m_strPresetPath, &owner->m_pFilter->GetUndoStack());
  parameters.UpdateAllUI();
  owner->Invalidate();
  UpdateUndoButtons(owner);
}

void OnSaveAsPreset() {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr || owner->m_hInterface == nullptr) return;
  const HWND combo = Presets(*owner);
  const std::string current = ComboText(combo);
  std::strncpy(owner->m_szPresetName, current.c_str(), sizeof owner->m_szPresetName - 2);
  owner->m_szPresetName[sizeof owner->m_szPresetName - 2] = '\0';
  if (DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_SAVE_AS), owner->m_hInterface, SaveAsDialogProc,
                      reinterpret_cast<LPARAM>(owner)) == -1) {
    return;
  }
  const std::string name = owner->m_szPresetName;
  if (name.empty()) return;
  if (!owner->m_pFilter->GetParameters().SaveSettings(name, owner->m_strPresetPath,
                                                      owner->m_pFilter->GetFilterName())) {
    Failed(owner->m_hInterface, "The preset could not be saved. Check that the preset file can be written.");
  }
  owner->UpdateSettingsList();
  SelectByName(combo, name);
}

INT_PTR CALLBACK SaveAsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded([&]() -> INT_PTR {
    if (message == WM_INITDIALOG) {
      g_pSaveAsOwner = reinterpret_cast<pfPreviewWin32*>(lParam);
      SetDlgItemTextA(dialog, IDC_PRESET_NAME, g_pSaveAsOwner->m_szPresetName);
      const HWND edit = GetDlgItem(dialog, IDC_PRESET_NAME);
      SetFocus(edit);
      SendMessageA(edit, EM_SETSEL, 0, -1);
      return FALSE;
    }
    pfPreviewWin32* owner = g_pSaveAsOwner;
    if (message != WM_COMMAND || owner == nullptr || HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
      const HWND edit = GetDlgItem(dialog, IDC_PRESET_NAME);
      const auto ask_again = [&](const char* text) {
        MessageBoxA(dialog, text, "Preset name", MB_OK | MB_ICONEXCLAMATION);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return FALSE;
      };
      char* name = owner->m_szPresetName;
      const int typed = GetWindowTextLengthA(edit);
      GetDlgItemTextA(dialog, IDC_PRESET_NAME, name, kNameLimit);
      for (char* c = name; *c != '\0'; ++c) {
        if (*c == ' ') *c = '_';
      }
      SetDlgItemTextA(dialog, IDC_PRESET_NAME, name);
      // A name is neither saved empty nor cut unseen: the dialog says so and stays open, with
      // the name cut to what the preset file keeps, for OK to save or for the user to change.
      if (name[0] == '\0') return ask_again("Type a name for the preset.");
      if (typed >= kNameLimit) {
        return ask_again(
            "A preset name has at most 254 characters: the name was cut to its first 254. Press OK to save "
            "it "
            "so, or change it.");
      }
      const HWND presets = Presets(*owner);
      if (SendMessageA(presets, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(name)) != CB_ERR &&
          MessageBoxA(owner->m_hInterface,
                      "A preset with this name already exists. Do you want to replace it?", "Replace preset?",
                      MB_YESNO | MB_ICONQUESTION) != IDYES) {
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return FALSE;
      }
      EndDialog(dialog, 0);
    } else if (LOWORD(wParam) == IDCANCEL) {
      owner->m_szPresetName[0] = '\0';
      EndDialog(dialog, 0);
    }
    return FALSE;
  });
}
