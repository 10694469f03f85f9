// What the interface keeps between runs in the current user's registry: where both dialogs
// stood, the preset file, whether the preview is fixed, and the last parameter values confirmed
// with OK. Every failure is silent: defaults when reading, nothing when writing.
//
// Values are read into buffers preset to their default; a stored value shorter than the buffer
// leaves the missing high-order bytes as preset, a longer one is not read. The stored type is
// ignored. Numbers are little-endian; doubles are IEEE binary64.
#include <cmath>
#include <cstring>

#include "hostsvc/debug_log.h"
#include "params/parameter.h"
#include "params/parameters.h"
#include "ui/interface_ids.h"
#include "ui/interface_internal.h"
#include "ui/module_globals.h"
#include "ui/view_geometry.h"

namespace {

const char kLastUsedSubkey[] = "\\LastUsed";

// An open registry key, closed when the owner goes.
class RegistryKey {
 public:
  static RegistryKey OpenForReading(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
    return RegistryKey(key);
  }
  static RegistryKey CreateForWriting(const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      key = nullptr;
    }
    return RegistryKey(key);
  }
  RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  RegistryKey& operator=(RegistryKey&&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  explicit operator bool() const { return key_ != nullptr; }

  // Reads at most `size` bytes into `data`; false (data unchanged past what was preset) when the
  // value is missing or longer. `read` receives the stored length.
  bool Read(const std::string& name, void* data, DWORD size, DWORD* read = nullptr) const {
    DWORD length = size;
    const bool ok = RegQueryValueExA(key_, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(data),
                                     &length) == ERROR_SUCCESS;
    if (read != nullptr) *read = length;
    return ok;
  }
  template <class T>
  bool Read(const std::string& name, T& value) const {
    T buffer = value;
    if (!Read(name, &buffer, sizeof buffer)) return false;
    value = buffer;
    return true;
  }
  void Write(const std::string& name, DWORD type, const void* data, DWORD size) const {
    (void)RegSetValueExA(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  }
  void WriteDword(const std::string& name, std::int32_t value) const { Write(name, REG_DWORD, &value, 4); }
  template <class T>
  void WriteBinary(const std::string& name, const T& value) const {
    Write(name, REG_BINARY, &value, sizeof value);
  }

 private:
  explicit RegistryKey(HKEY key) : key_(key) {}
  HKEY key_;
};

// A double preset to 0.0; nothing when it is missing or not a finite number (a value that no
// parameter may take, and that would pass every clamp).
bool ReadFinite(const RegistryKey& key, const std::string& name, double& value) {
  double read = 0.0;
  if (!key.Read(name, read) || !std::isfinite(read)) return false;
  value = read;
  return true;
}

void ReadParameter(const RegistryKey& key, pfParameter* parameter) {
  const std::string name = parameter->GetName();
  if (auto* p = dynamic_cast<pfParameterPosition*>(parameter)) {
    double x = 0.0, y = 0.0;
    if (ReadFinite(key, name + "_X", x) && ReadFinite(key, name + "_Y", y)) p->SetValue(x, y);
  } else if (auto* p = dynamic_cast<pfParameterBool*>(parameter)) {
    std::uint8_t value = 0;
    if (!key.Read(name, value)) return;
    p->Store(value != 0);
    p->NotifyChange();
  } else if (auto* p = dynamic_cast<pfParameterInt*>(parameter)) {
    std::int32_t value = 0;
    if (key.Read(name, value)) p->Store(value);
  } else if (auto* p = dynamic_cast<pfParameterFloat*>(parameter)) {
    double value = 0.0;
    if (!ReadFinite(key, name, value)) return;
    p->Store(value);
    p->NotifyChange();
  } else if (auto* p = dynamic_cast<pfParameterRGB*>(parameter)) {
    double r = 0.0, g = 0.0, b = 0.0;
    if (ReadFinite(key, name + "_red", r) && ReadFinite(key, name + "_green", g) &&
        ReadFinite(key, name + "_blue", b)) {
      p->SetValue(r, g, b);
    }
  } else if (auto* p = dynamic_cast<pfParameterList*>(parameter)) {
    std::int32_t value = 0;
    // The count of this moment: an earlier parameter's callback may have rebuilt the entries.
    if (!key.Read(name, value) || value < 1 || value > p->GetCount()) return;
    p->Store(value);
    p->NotifyChange();
  }
}

void WriteParameter(const RegistryKey& key, pfParameter* parameter) {
  const std::string name = parameter->GetName();
  if (auto* p = dynamic_cast<pfParameterPosition*>(parameter)) {
    key.WriteBinary(name + "_X", p->GetX());
    key.WriteBinary(name + "_Y", p->GetY());
  } else if (auto* p = dynamic_cast<pfParameterBool*>(parameter)) {
    key.WriteBinary(name, static_cast<std::uint8_t>(p->GetValue() ? 1 : 0));
  } else if (auto* p = dynamic_cast<pfParameterInt*>(parameter)) {
    key.WriteBinary(name, p->GetValue());
  } else if (auto* p = dynamic_cast<pfParameterFloat*>(parameter)) {
    key.WriteBinary(name, p->GetValue());
  } else if (auto* p = dynamic_cast<pfParameterRGB*>(parameter)) {
    double r, g, b;
    p->GetValue(r, g, b);
    key.WriteBinary(name + "_red", r);
    key.WriteBinary(name + "_green", g);
    key.WriteBinary(name + "_blue", b);
  } else if (auto* p = dynamic_cast<pfParameterList*>(parameter)) {
    key.WriteBinary(name, p->GetValue());
  }
}

void LogPresetPath(const std::string& path) {
  LogTrace("UIProcedure - WM_INITDIALOG: PresetPath(" + path + ") )");
}

}  // namespace

void pfPreviewWin32::ReadLastUsedSettings() {
  LogScope scope("pfPreviewWin32::ReadLastUsedSettings()\n");
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr) return;
  const RegistryKey key = RegistryKey::OpenForReading(g_strRegistryKey + kLastUsedSubkey);
  if (!key) return;
  pfParameters& parameters = owner->m_pFilter->GetParameters();
  for (int i = 0; i < parameters.Count(); ++i) {
    pfParameter* parameter = parameters.Get(static_cast<unsigned>(i));
    if (parameter != nullptr && parameter->IsPersistent()) ReadParameter(key, parameter);
  }
  // Stored values are outside input: bring them into range before any render reads them.
  parameters.ValidateAll();
}

void pfPreviewWin32::WriteLastUsedSettings() {
  LogScope scope("pfPreviewWin32::WriteLastUsedSettings()\n");
  const RegistryKey key = RegistryKey::CreateForWriting(g_strRegistryKey + kLastUsedSubkey);
  if (!key) return;
  pfParameters& parameters = m_pFilter->GetParameters();
  for (int i = 0; i < parameters.Count(); ++i) {
    pfParameter* parameter = parameters.Get(static_cast<unsigned>(i));
    if (parameter != nullptr && parameter->IsPersistent()) WriteParameter(key, parameter);
  }
}

void ReadInterfaceSettings(HWND dialog, pfPreviewWin32* owner) {
  int x = 0, y = 0;
  if (const RegistryKey key = RegistryKey::OpenForReading(g_strRegistryKey)) {
    SetFocus(GetDlgItem(dialog, IDOK));
    std::int32_t storedX = 0, storedY = 0;
    const bool haveX = key.Read("Interface Position X", storedX);
    const bool haveY = key.Read("Interface Position Y", storedY);
    x = storedX;
    y = storedY;
    if (haveX && haveY)
      view::CorrectCorner(x, y, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));

    // One byte more than the 256 the path may take, so that the text can always be ended here:
    // the registry does not promise a terminating zero.
    char path[257] = {};
    DWORD length = 0;
    const bool havePath = key.Read("Preset Path", path, 256, &length);
    if (havePath) {
      path[length < 256 ? length : 256] = '\0';
      owner->m_strPresetPath = path;
    }
    LogPresetPath(havePath ? path : "");

    std::uint8_t fixed = g_bInterruptPreview ? 1 : 0;
    DWORD read = 0;
    if (key.Read("Interface FixedPreview", &fixed, 1, &read) && read == 1) g_bInterruptPreview = fixed != 0;
    CheckDlgButton(dialog, IDC_FIXED_PREVIEW, g_bInterruptPreview ? BST_UNCHECKED : BST_CHECKED);
  }
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WriteInterfaceSettings(HWND dialog, pfPreviewWin32* owner) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(dialog, &placement)) return;
  const RegistryKey key = RegistryKey::CreateForWriting(g_strRegistryKey);
  if (!key) return;
  key.WriteDword("Interface Position X", placement.rcNormalPosition.left);
  key.WriteDword("Interface Position Y", placement.rcNormalPosition.top);
  const std::string& path = owner->m_strPresetPath;
  key.Write("Preset Path", REG_SZ, path.c_str(), static_cast<DWORD>(path.size() + 1));
  LogPresetPath(path);
  const std::uint8_t interrupt = g_bInterruptPreview ? 1 : 0;
  key.Write("Interface FixedPreview", REG_BINARY, &interrupt, 1);
}

void ReadPreviewPlacement(HWND dialog) {
  std::int32_t x = 200, y = 200, width = 400, height = 400, state = 0;
  if (const RegistryKey key = RegistryKey::OpenForReading(g_strRegistryKey)) {
    const bool all = key.Read("Preview Position X", x) & key.Read("Preview Position Y", y) &
                     key.Read("Preview Position Width", width) & key.Read("Preview Position Height", height);
    key.Read("Preview State", state);
    if (all)
      view::CorrectCorner(x, y, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  } else {
    const view::Placement first =
        view::FirstPreviewPlacement(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN));
    x = first.x;
    y = first.y;
    width = first.width;
    height = first.height;
  }
  SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if ((state & 3) == 3) ShowWindow(dialog, SW_SHOWMAXIMIZED);
}

void WritePreviewPlacement(HWND dialog) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(dialog, &placement)) return;
  const RegistryKey key = RegistryKey::CreateForWriting(g_strRegistryKey);
  if (!key) return;
  const RECT& r = placement.rcNormalPosition;
  key.WriteDword("Preview Position X", r.left);
  key.WriteDword("Preview Position Y", r.top);
  key.WriteDword("Preview Position Width", r.right - r.left);
  key.WriteDword("Preview Position Height", r.bottom - r.top);
  key.WriteDword("Preview State", static_cast<std::int32_t>(placement.showCmd));
}
