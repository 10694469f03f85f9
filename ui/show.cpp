// The interface's entry and main loop: opens the preview and parameter dialogs, runs the
// message loop on the host's thread with a live preview rendered whenever the queue is empty
// and something changed, and closes everything again.
//
// The coarse-to-fine preview: a render that a change overtakes (after its first 200 ms, unless
// the preview is fixed) is abandoned with -128; the loop raises the preview level by one, which
// makes the host deliver a coarser image, and renders again; after a successful render at a
// raised level it returns to level 0 and renders at the full preview scale.

#include "hostsvc/debug_log.h"
#include "hostsvc/status.h"
#include "params/undo.h"
#include "ui/interface_ids.h"
#include "ui/interface_internal.h"
#include "ui/module_globals.h"
#include "ui/parameter_controls.h"

std::atomic<bool> g_bPreviewDirty{false};
std::atomic<bool> g_bInterruptPreview{true};
std::atomic<bool> g_bPreviewQuit{false};

namespace {

bool Raised(std::int32_t level) {
  return static_cast<std::uint32_t>(level) > static_cast<std::uint32_t>(g_nFinalPreviewLevel);
}

HICON ClassIcon(HWND window, HICON icon) {
  return reinterpret_cast<HICON>(SetClassLongPtrW(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon)));
}

void LogShowError(const char* what) { LogError(LogText(what, " GetLastError(", GetLastError(), ")")); }

}  // namespace

void CursorDestroy::operator()(HICON cursor) const { DestroyCursor(cursor); }

void DispatchInterfaceMessage(MSG& message) {
  const pfPreviewWin32* owner = g_pInterfaceOwner;
  const HWND dialog = owner != nullptr ? owner->m_hInterface : nullptr;
  // Only the parameter dialog has dialog keys; the preview's messages are only dispatched.
  if (dialog != nullptr && IsDialogMessageW(dialog, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void pfPreviewWin32::Invalidate() {
  g_bPreviewDirty = true;
  m_bChangePending = true;
  UpdateUndoButtons(this);
}

void pfPreviewWin32::RequestScaleFactor(int step) {
  m_nRequestedScaleFactor = step;
  if (step != m_nScaleFactor) g_bPreviewDirty = true;
}

void UpdateUndoButtons(pfPreviewWin32* preview) {
  if (preview == nullptr || preview->m_hInterface == nullptr || preview->m_pFilter == nullptr) return;
  const UndoStack& undo = preview->m_pFilter->GetUndoStack();
  EnableWindow(GetDlgItem(preview->m_hInterface, IDC_UNDO), undo.CanUndo() ? TRUE : FALSE);
  EnableWindow(GetDlgItem(preview->m_hInterface, IDC_REDO), undo.CanRedo() ? TRUE : FALSE);
}

std::int32_t GetPreviewScaleFactor() {
  return g_pInterfaceOwner != nullptr ? g_pInterfaceOwner->m_nScaleFactor : 1;
}

void pfPreviewWin32::RenderPending() {
  if (!g_bPreviewDirty && m_nRequestedScaleFactor == m_nScaleFactor) return;
  if (m_nRequestedScaleFactor != m_nScaleFactor) AssignScaleFactor(m_nRequestedScaleFactor);
  for (;;) {
    if (!Raised(m_nPreviewLevel) && !g_bPreviewDirty) return;
    // Without a good set-up the record's buffers are not this preview's: render nothing until
    // a zoom step or a level change sets the record up again.
    if (!m_bSetupValid) return;
    const std::uint32_t start = GetTickCount();
    m_pFilter->SetPreviewRenderStart(start != 0 ? start : 1);
    g_bPreviewQuit = false;
    m_pFilter->SetPreviewLevel(m_nPreviewLevel);
    g_bPreviewDirty = false;
    m_bChangePending = false;
    const std::int16_t status = m_pFilter->RenderImage(m_pFilterRecord);
    if (status == status::kCancelled) {
      ++m_nPreviewLevel;
      m_bChangePending = true;  // the change that overtook the render is still to be shown
      AssignScaleFactor(m_nRequestedScaleFactor);
      continue;
    }
    // Out of memory, a host error, or the quit message: the preview keeps its last picture.
    if (status != 0) return;
    DrawToPreview();
    InvalidatePicture(this);
    if (m_hPreview != nullptr) UpdateWindow(m_hPreview);
    if (g_bPreviewDirty) continue;  // a change arrived during the render without abandoning it
    if (!Raised(m_nPreviewLevel)) return;
    m_nPreviewLevel = g_nFinalPreviewLevel;
    g_bPreviewDirty = true;
    m_bChangePending = true;  // the full scale differs even where the host factor stays
    AssignScaleFactor(m_nRequestedScaleFactor);
  }
}

void pfPreviewWin32::CloseDialogs(HICON classIcon, HICON ownIcon) {
  // Detached from the host's window, so that destroying it activates nothing of the host's.
  SetWindowLongPtrW(m_hPreview, GWLP_HWNDPARENT, 0);
  if (m_hInterface != nullptr) {
    ClassIcon(m_hInterface, ownIcon);
    DestroyWindow(m_hInterface);
    m_hInterface = nullptr;
  }
  // The module may be unloaded next: the dialog class keeps nothing of it.
  ClassIcon(m_hPreview, classIcon);
  SetClassLongPtrW(m_hPreview, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(m_hDefaultCursor));
  DestroyWindow(m_hPreview);
  m_hPreview = nullptr;
  m_hPickCursor.reset();
  for (pfParameterUI* control : *m_pControls) {
    if (auto* win32 = dynamic_cast<pfParameterUIWin32*>(control)) win32->SetDialog(nullptr);
  }
  m_pDraggedAngle = nullptr;
  m_pPickColor = nullptr;
  m_pDraggedPosition = nullptr;
  m_bPanning = m_bPositionDrag = false;
}

DialogEnd pfPreviewWin32::Show(PreviewClient& client, ps::FilterRecord* record,
                               std::list<pfParameterUI*>& controls) {
  LogTrace(LogText("pfPreviewWin32::Show( pFilter(0x", LogPointer{&client}, "), pFilterRecord(0x",
                   LogPointer{record}, ") )"));
  m_pFilter = &client;
  m_pFilterRecord = record;
  m_pControls = &controls;
  INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES};
  InitCommonControlsEx(&common);

  // The owner of what one opening makes: the dialogs, destroyed with the class's icon and cursor
  // given back (the host may unload the module next), and the preview's state, which the next
  // opening sets up anew. Its destructor runs on every way out of Show, an exception from the
  // loop included, so no window whose procedure lies in this module outlives the call.
  struct Opening {
    pfPreviewWin32& preview;
    PreviewClient& client;
    HICON classIcon = nullptr;
    HICON ownIcon = nullptr;
    bool open = false;  // the preview dialog exists

    void Close() {
      if (open) preview.CloseDialogs(classIcon, ownIcon);
      open = false;
    }
    ~Opening() {
      Close();
      // The start selector's render that may follow is the host's.
      client.SetPreviewRenderStart(0);
      preview.m_pPreviewBuffer.reset();
      preview.m_bPictureValid = false;
      // Always forgotten, also without a buffer, so that the next Show sets the record up anew.
      g_nPreviewHostFactor = -1;
      preview.m_bSetupValid = false;
    }
  } opening{*this, client};

  DialogEnd result = DialogEnd::kNotOpened;
  const HWND hostWindow =
      record->platformData != nullptr ? static_cast<HWND>(record->platformData->hwnd) : nullptr;
  m_hPreview = CreateDialogParamW(g_hInstance, MAKEINTRESOURCEW(IDD_PREVIEW), hostWindow, PreviewProcedure,
                                  reinterpret_cast<LPARAM>(this));
  if (m_hPreview == nullptr) {
    LogShowError("Failed to create Preview Dialog.");
  } else {
    const HICON icon = LoadIconW(g_hInstance, MAKEINTRESOURCEW(IDI_INTERFACE));
    opening.classIcon = ClassIcon(m_hPreview, icon);
    opening.ownIcon = icon;
    m_hDefaultCursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(m_hPreview, GCLP_HCURSOR));
    opening.open = true;
    m_hInterface = CreateDialogParamW(g_hInstance, MAKEINTRESOURCEW(IDD_INTERFACE), m_hPreview, UIProcedure,
                                      reinterpret_cast<LPARAM>(this));
    if (m_hInterface != nullptr) opening.ownIcon = ClassIcon(m_hInterface, icon);
    m_hPickCursor.reset(static_cast<HCURSOR>(
        LoadImageW(g_hInstance, MAKEINTRESOURCEW(IDC_PICK_CURSOR), IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR)));
    if (m_hInterface == nullptr) {
      LogShowError("Failed to create Interface Dialog.");
    } else {
      result = RunLoop() ? DialogEnd::kOk : DialogEnd::kCancel;
    }
  }
  opening.Close();
  client.SetPreviewRenderStart(0);
  if (result == DialogEnd::kOk) WriteLastUsedSettings();
  LogTrace(LogText("pfPreviewWin32::Show( return(", result == DialogEnd::kOk, ") )"));
  return result;
}

bool pfPreviewWin32::RunLoop() {
  FitScaleFactor();
  for (pfParameterUI* control : *m_pControls) {
    if (auto* win32 = dynamic_cast<pfParameterUIWin32*>(control)) win32->SetDialog(m_hInterface);
    control->Init();
  }
  m_pFilter->GetUndoStack().StartRecording();
  UpdateSettingsList();
  LogTrace("Updated Settings List");
  UpdateUndoButtons(this);
  LogTrace("Updated Undo Buttons");
  ShowWindow(m_hInterface, SW_SHOW);
  ShowWindow(m_hPreview, SW_SHOW);
  LogTrace("windows up");
  AssignScaleFactor(m_nRequestedScaleFactor);
  LogTrace("assigned scale factor");
  m_pFilter->PrepareInterface(m_pFilterRecord);
  LogTrace("pre show done. Going into message loop");
  g_bPreviewDirty = true;
  m_bChangePending = true;

  MSG message{};
  BOOL r = 1;
  for (;;) {
    r = GetMessageW(&message, nullptr, 0, 0);
    if (r == 0 || r == -1) break;
    // One batch: everything waiting now, then the render phase.
    for (;;) {
      DispatchInterfaceMessage(message);
      if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) break;
      r = GetMessageW(&message, nullptr, 0, 0);
      if (r == 0 || r == -1) break;
    }
    if (r == -1) break;
    RenderPending();
    if (r == 0) break;
  }
  // A failed retrieval ends the interface as Cancel; the quit message carries OK (1) or
  // Cancel (0).
  return r == 0 && message.wParam != 0;
}
