// The interface: a preview dialog and a parameter dialog with their own message loop, run on the
// host's thread inside the start selector, with an interruptible coarse-to-fine live preview.
//
// Threads. Everything here runs on the host's thread, also when it is reached from inside a
// preview render, whose progress reports dispatch the thread's messages. The flags below are
// also read by the progress operation on worker threads; they are written only on the host's
// thread. The start of each preview render is handed to the plug-in object itself
// (PreviewClient::SetPreviewRenderStart).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ui/preview_client.h"

struct HWND__;
struct HICON__;
struct tagMSG;
class pfParameterPosition;
class pfParameterRGB;
class pfParameterUIAngleWin32;

// A parameter or the zoom changed since the last preview render began.
extern std::atomic<bool> g_bPreviewDirty;
// A parameter change may abandon a running preview render (true at load). The registry keeps it
// as "Interface FixedPreview"; the dialog's check box shows the inverse.
extern std::atomic<bool> g_bInterruptPreview;
// The quit message (OK or Cancel) was taken during the current preview render: every later
// progress report of that render, on any thread, ends it with the quit status. Cleared when a
// preview render begins.
extern std::atomic<bool> g_bPreviewQuit;
// The preview level at which the loop settles.
constexpr std::int32_t g_nFinalPreviewLevel = 0;

// The preview buffer, freed through the plug-in object that allocated it. It exists only during
// one Show, while the host call that allocated it lasts.
struct PreviewMemoryFree {
  PreviewClient* client = nullptr;
  void operator()(std::uint8_t* block) const { client->FreeMemory(block); }
};
using PreviewBuffer = std::unique_ptr<std::uint8_t[], PreviewMemoryFree>;

// A cursor loaded from the module's resources, destroyed with the owner.
struct CursorDestroy {
  void operator()(HICON__* cursor) const;
};
using OwnedCursor = std::unique_ptr<HICON__, CursorDestroy>;

// How the interface ended: the user's OK or Cancel, or no interface at all because its dialogs
// could not be created (which the host must not take for the user's Cancel).
enum class DialogEnd { kOk, kCancel, kNotOpened };

class pfPreview {
 public:
  virtual ~pfPreview() = default;
  // Runs the dialogs until OK or Cancel.
  virtual DialogEnd Show(PreviewClient& client, ps::FilterRecord* record,
                         std::list<pfParameterUI*>& controls) = 0;
  // A parameter changed: asks for a new preview render, which may abandon the running one.
  virtual void Invalidate() = 0;
  // The system colour dialog; on OK writes the chosen colour (0..1) and returns true.
  virtual bool AlternativeColorSelection(ps::FilterRecord* record, double& red, double& green,
                                         double& blue) = 0;
};

// The one preview object of the plug-in, held by it for the module's life. The dialogs, the
// preview buffer and the eyedropper cursor exist only during one Show; the pan, the preview level
// and the preset path keep their values from one Show to the next.
//
// The members are public because the dialog procedures, the control handlers and the loop, each
// in a file of its own, work on them directly.
class pfPreviewWin32 : public pfPreview {
 public:
  pfPreviewWin32() = default;
  ~pfPreviewWin32() override = default;
  pfPreviewWin32(const pfPreviewWin32&) = delete;
  pfPreviewWin32& operator=(const pfPreviewWin32&) = delete;

  DialogEnd Show(PreviewClient& client, ps::FilterRecord* record,
                 std::list<pfParameterUI*>& controls) override;
  void Invalidate() override;
  bool AlternativeColorSelection(ps::FilterRecord* record, double& red, double& green, double& blue) override;
  // Chooses the zoom step that shows the whole image in the picture and applies it.
  virtual void FitScaleFactor();

  // Applies zoom step `nFactor`: the zoom label, the pan, and, when the host's factor changes,
  // a new record set-up and preview buffer with a render request. Always 0.
  int AssignScaleFactor(int nFactor);
  // Asks the loop for zoom step `step`; marks the preview dirty when it differs from the current.
  void RequestScaleFactor(int step);
  // Converts the host's output of a successful preview render into the preview buffer.
  void DrawToPreview();

  // The last used parameter values in the registry (read when the parameter dialog opens,
  // written on OK).
  void ReadLastUsedSettings();
  void WriteLastUsedSettings();
  // The presets combo box and the enabled states of the preset buttons.
  void UpdateSettingsList();
  // The Open button: lets the user choose the preset file.
  void OnChangeSettingFile();

  // --- State, in the order of the object's data model --------------------------------------
  std::int32_t m_nScaleFactor = 1;           // current zoom step (>= 1 shows 100/n %)
  std::int32_t m_nRequestedScaleFactor = 1;  // zoom step asked for; the loop applies it
  HWND__* m_hInterface = nullptr;            // the parameter dialog
  HWND__* m_hPreview = nullptr;              // the preview dialog
  ps::FilterRecord* m_pFilterRecord = nullptr;
  PreviewClient* m_pFilter = nullptr;
  std::list<pfParameterUI*>* m_pControls = nullptr;
  pfParameterPosition* m_pDraggedPosition = nullptr;   // set by a left drag in the picture
  pfParameterRGB* m_pPickColor = nullptr;              // armed for a colour pick from the screen
  pfParameterUIAngleWin32* m_pDraggedAngle = nullptr;  // the dial being dragged
  std::int32_t m_nBufferWidth = 0;                     // preview buffer row length in pixels
  std::int32_t m_nBufferHeight = 0;
  std::int32_t m_nPanStartX = 0, m_nPanStartY = 0;  // pan when a pan drag began
  std::int32_t m_nPanX = 0, m_nPanY = 0;            // first column shown, first row from the bottom
  std::int32_t m_nClickX = 0, m_nClickY = 0;        // last left press inside the picture
  std::int32_t m_nDragStartX = 0, m_nDragStartY = 0;
  bool m_bPositionDrag = false;
  bool m_bPanning = false;
  bool m_bPictureValid = false;                         // the buffer holds a converted picture
  double m_fZoom = 1.0;                                 // preview-image pixels per screen pixel
  std::int32_t m_nPreviewLevel = g_nFinalPreviewLevel;  // compared as unsigned
  char m_szPresetName[256] = {};                        // the name typed in the save-as dialog
  PreviewBuffer m_pPreviewBuffer;                       // 24-bit rows, see DrawToPreview
  OwnedCursor m_hPickCursor;                            // the eyedropper
  HICON__* m_hDefaultCursor = nullptr;                  // the dialog class cursor found when Show began
  std::string m_strPresetPath;                          // the current preset file; empty when none
  // The record is set up for the current host factor: without it the host's buffers are not
  // the preview's, and nothing is rendered.
  bool m_bSetupValid = false;
  // A parameter change is waiting to be rendered (the dirty flag also carries zoom requests,
  // which alone need no render when the host factor stays).
  bool m_bChangePending = false;

 private:
  // The message loop; true when it ended with OK.
  bool RunLoop();
  // One pass of the loop's render phase: renders while a change or a raised level waits.
  void RenderPending();
  void CloseDialogs(HICON__* classIcon, HICON__* ownIcon);
};

// Enables Undo and Redo from the undo stack of the preview's filter; nothing without a dialog.
void UpdateUndoButtons(pfPreviewWin32* preview);
// The current zoom step of the open interface.
std::int32_t GetPreviewScaleFactor();

// Hands one message taken from the host's thread's queue to the interface: the parameter
// dialog's keyboard handling first (Tab and Shift+Tab move the focus, Enter is OK, Escape is
// Cancel), else it is translated and dispatched. The interface's loop and the message pump of a
// preview render both use it, so that keys act the same during a render as between renders.
void DispatchInterfaceMessage(tagMSG& message);

// Shows the about box modally, without an owner window.
void ShowAbout(std::string text);
