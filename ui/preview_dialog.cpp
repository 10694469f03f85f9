// The preview dialog: the picture of the last preview render scaled to the screen, zoom steps,
// panning with the right button, the document position under the cursor in the title, position
// drags with the left button, and the colour pick from the screen.
#include <windowsx.h>

#include <algorithm>
#include <optional>

#include "hostsvc/debug_log.h"
#include "imaging/pixel.h"
#include "params/parameter.h"
#include "params/undo.h"
#include "ui/gdi_owners.h"
#include "ui/interface_ids.h"
#include "ui/interface_internal.h"
#include "ui/preview_pixels.h"
#include "ui/view_geometry.h"

// The object behind the open preview dialog, set by WM_INITDIALOG from the creation parameter.
// While it is null, the dialog procedure handles nothing but WM_INITDIALOG and WM_SIZE.
pfPreviewWin32* g_pPreviewOwner = nullptr;
// The reduction factor the host's record was last set up for. It starts at -1, which matches no
// real factor, so the first AssignScaleFactor takes the set-up branch.
int g_nPreviewHostFactor = -1;

namespace {

int Width(const ps::Rect& r) { return r.right - r.left; }
int Height(const ps::Rect& r) { return r.bottom - r.top; }

// Without a record the side counts as 1, so the zoom can be computed before a record is attached.
int ShorterSide(const ps::FilterRecord* record) {
  return record != nullptr ? std::min(record->imageSize.h, record->imageSize.v) : 1;
}

// Reads m_nScaleFactor and m_nPreviewLevel at the moment of the call, so a caller that changes the
// step must store it first, as AssignScaleFactor does.
view::ZoomStep CurrentZoom(const pfPreviewWin32& p) {
  return view::ZoomForStep(p.m_nScaleFactor, static_cast<unsigned>(p.m_nPreviewLevel),
                           ShorterSide(p.m_pFilterRecord));
}

// A client point of the preview dialog as a position in the displayed image (0..1 inside).
view::ImagePosition ClientToImagePosition(pfPreviewWin32& p, int x, int y) {
  const RECT picture = PictureRect(p.m_hPreview);
  const ps::Rect& in = p.m_pFilterRecord->inRect;
  return view::PointToImage(x - picture.left, y - picture.top, picture.right - picture.left,
                            picture.bottom - picture.top, Width(in), Height(in), p.m_fZoom, p.m_nPanX,
                            p.m_nPanY);
}

// All four edges count as inside, including right and bottom, which FillRect and similar GDI calls
// leave out.
bool InsidePicture(HWND dialog, int x, int y) {
  const RECT r = PictureRect(dialog);
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

void FillBand(HDC context, HBRUSH brush, int left, int top, int right, int bottom) {
  const RECT r = {left, top, right, bottom};
  FillRect(context, &r, brush);
}

// Squares of six shades around each position parameter.
void DrawPositionMarkers(pfPreviewWin32& p, HDC context, const view::PictureLayout& l) {
  static const COLORREF kShades[] = {0xEEEEEE, 0xBBBBBB, 0x999999, 0x666666, 0x333333, 0x000000};
  for (pfParameterUI* c : *p.m_pControls) {
    if (dynamic_cast<pfParameterUIPositionWin32*>(c) == nullptr) continue;
    auto* position = dynamic_cast<pfParameterPosition*>(c->GetParameter());
    if (position == nullptr) continue;
    // Pan is in preview-image pixels, so dividing by m_fZoom gives screen pixels. With l.x = 0,
    // pan 100, zoom 2, display width 400 and X = 0.5, the marker lands at 0 - 50 + 200 = 150.
    const int mx = static_cast<int>(l.x - p.m_nPanX / p.m_fZoom + l.displayWidth * position->GetX());
    // Y runs down from the top but m_nPanY counts up from the bottom row. The part hidden above
    // the view is therefore displayHeight - height less the pan, which is why the pan is added
    // here and subtracted for X.
    const int my = static_cast<int>(l.y + l.displayHeight * position->GetY() - (l.displayHeight - l.height) +
                                    p.m_nPanY / p.m_fZoom);
    const SelectedObject hollow(context, GetStockObject(NULL_BRUSH));
    for (int i = 0; i < 6; ++i) {
      // Half sizes run 1, 3, 5, 7, 9, 11. Rectangle leaves out its right and bottom edge, so the +
      // 1 below centres the squares on the marker, at 3, 7, 11, 15, 19 and 23 pixels wide.
      const int half = 1 + 2 * i;
      const GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, kShades[i]));
      const SelectedObject selected(context, pen.get());
      Rectangle(context, mx - half, my - half, mx + half + 1, my + half + 1);
    }
  }
}

// The picture of the last preview render stretched into the layout, or black when there is none.
void DrawPicture(pfPreviewWin32& p, HDC context, const view::PictureLayout& l) {
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = p.m_nBufferWidth;
  header.bmiHeader.biHeight = p.m_nBufferHeight;  // positive: bottom-up rows
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  header.bmiHeader.biCompression = BI_RGB;
  // A buffer may exist before any render was converted into it, so the pointer alone does not
  // prove there is a picture to show.
  const bool picturePresent = p.m_pPreviewBuffer != nullptr && p.m_bPictureValid;
  if (!picturePresent) {
    FillBand(context, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), l.x, l.y, l.x + l.width,
             l.y + l.height);
    return;
  }
  const void* pixels = p.m_pPreviewBuffer.get();

  // The host draws the buffer into a section bitmap whose bits become the pixel source; the
  // bitmap stays selected into its context until the picture is drawn.
  MemoryDC memory;
  // Declared in this order so that destruction runs backwards: the bitmap is first deselected,
  // then deleted, and the memory context goes last. GDI does not delete a bitmap that is still
  // selected into a context.
  GdiObject<HBITMAP> section;
  std::optional<SelectedObject> selected;
  if (p.m_pFilterRecord->displayPixels != nullptr) {
    void* bits = nullptr;
    memory.reset(CreateCompatibleDC(context));
    section.reset(CreateDIBSection(context, &header, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (memory != nullptr && section != nullptr) {
      selected.emplace(memory.get(), section.get());
      ps::PixelMap map{};
      map.version = 1;
      map.bounds = {0, 0, p.m_nBufferHeight, p.m_nBufferWidth};
      map.imageMode = ps::kModeRGB;
      // Rows are passed as width * 3 bytes without padding, while GDI reads 24-bit rows in
      // multiples of 4 bytes. The two agree only when the width is a multiple of 4: 100 pixels
      // give 300 bytes, but 101 would give 303 against 304.
      map.rowBytes = p.m_nBufferWidth * 3;
      map.colBytes = 3;
      map.planeBytes = 1;
      map.baseAddr = p.m_pPreviewBuffer.get();
      p.m_pFilterRecord->displayPixels(&map, &map.bounds, 0, 0, memory.get());
      // GDI may batch drawing calls. The section's bits are read directly from here on, so pending
      // drawing has to be finished first.
      GdiFlush();
      // Only reached when both the context and the section were created; otherwise the preview
      // buffer itself stays the source and is drawn without the host's display conversion.
      pixels = bits;
    }
  }
  if (pixels == nullptr) {
    FillBand(context, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), l.x, l.y, l.x + l.width,
             l.y + l.height);
    return;
  }
  SetStretchBltMode(context, COLORONCOLOR);
  if (StretchDIBits(context, l.x, l.y, l.width, l.height, l.panX, l.panY, l.sourceWidth, l.sourceHeight,
                    pixels, &header, DIB_RGB_COLORS, SRCCOPY) == static_cast<int>(GDI_ERROR)) {
    LogWarning(LogText("StretchDIBBits failed. GetLastError(", GetLastError(), ")"));
  }
}

// Paints in a fixed order: the layout, the picture, the surround, then the markers. The markers
// come last because those near an edge of the picture reach into the surround, which would cover
// them.
void PaintPreview(pfPreviewWin32& p) {
  const HWND dialog = p.m_hPreview;
  if (dialog == nullptr) return;
  const Painting painting(dialog);
  const HDC context = painting.context();
  const RECT picture = PictureRect(dialog);
  const int W = picture.right - picture.left, H = picture.bottom - picture.top;

  const ps::Rect& out = p.m_pFilterRecord->outRect;
  const view::PictureLayout l = view::LayoutPicture(picture.left, picture.top, W, H, Width(out), Height(out),
                                                    p.m_fZoom, p.m_nPanX, p.m_nPanY);
  // The layout's pan is written back before anything is drawn, because the markers and the later
  // conversion of mouse points read the members and must agree with the picture on screen.
  p.m_nPanX = l.panX;
  p.m_nPanY = l.panY;
  DrawPicture(p, context, l);

  // The surround; the lower bands reach below the picture, over the bottom of the window.
  const GdiObject<HBRUSH> surround(CreateSolidBrush(0xBBBBBB));
  // The four bands leave out the picture's own rectangle, so they can be filled after it without
  // overwriting it. A picture that fills the whole area makes the top, left and right bands empty.
  FillBand(context, surround.get(), picture.left, picture.top, picture.right, l.y);
  FillBand(context, surround.get(), picture.left, l.y + l.height, picture.right, picture.bottom + 200);
  FillBand(context, surround.get(), picture.left, picture.top, l.x, picture.bottom + 200);
  FillBand(context, surround.get(), l.x + l.width, picture.top, picture.right, picture.bottom + 200);
  DrawPositionMarkers(p, context, l);
}

// The colour under the cursor, as the screen shows it, into the armed colour parameter.
void PickColour(pfPreviewWin32& p, HWND dialog, int x, int y) {
  InvalidateRect(dialog, nullptr, FALSE);
  InvalidatePicture(&p);
  const COLORREF colour = GetPixel(Painting(dialog).context(), x, y);
  // GetPixel reports CLR_INVALID for a point outside the clipping region; the parameter then keeps
  // its colour.
  if (colour == CLR_INVALID) return;
  // Each 0..255 channel is scaled to the parameter's 0..1 range. A new render is requested only
  // when SetValue returns true.
  if (p.m_pPickColor->SetValue(GetRValue(colour) * kInverse255, GetGValue(colour) * kInverse255,
                               GetBValue(colour) * kInverse255)) {
    p.m_pPickColor->UpdateUI();
    p.Invalidate();
  }
}

// Runs on every mouse move, with or without a button down. The image position is computed once,
// before a pan changes the members, so the title and a position drag use the same point.
void OnMouseMove(pfPreviewWin32& p, HWND dialog, int x, int y) {
  const view::ImagePosition at = ClientToImagePosition(p, x, y);
  const int factor = CurrentZoom(p).hostFactor;
  const ps::Rect& in = p.m_pFilterRecord->inRect;
  // The host's image is reduced, so hostFactor is needed to turn a position in it back into
  // document coordinates.
  const std::string title = view::PositionTitle(view::DocumentCoordinate(at.x, Width(in), factor),
                                                view::DocumentCoordinate(at.y, Height(in), factor));
  SetWindowTextA(dialog, title.c_str());
  if (p.m_bPanning) {
    // Pan is derived from the values saved at the press, not from the previous move, so rounding
    // does not add up over a long drag.
    p.m_nPanX = view::PanAfterDragX(p.m_nPanStartX, p.m_nDragStartX, x, p.m_fZoom);
    p.m_nPanY = view::PanAfterDragY(p.m_nPanStartY, p.m_nDragStartY, y, p.m_fZoom);
    InvalidatePicture(&p);
  }
  // Both are tested because a press that hits no position control still sets m_bPositionDrag but
  // leaves m_pDraggedPosition null.
  if (p.m_bPositionDrag && p.m_pDraggedPosition != nullptr) {
    p.m_pDraggedPosition->SetValue(at.x, at.y);
    p.m_pDraggedPosition->UpdateUI();
    p.Invalidate();
  }
  if (p.m_pPickColor != nullptr) PickColour(p, dialog, x, y);
}

void OnLeftButtonDown(pfPreviewWin32& p, HWND dialog, int x, int y) {
  if (InsidePicture(dialog, x, y)) {
    p.m_nClickX = x;
    p.m_nClickY = y;
    p.m_bPositionDrag = true;
    // Capture keeps moves and the release coming to this dialog when the cursor leaves it; without
    // it a drag could miss its end.
    SetCapture(dialog);
  }
  const view::ImagePosition at = ClientToImagePosition(p, p.m_nClickX, p.m_nClickY);
  // An armed colour pick takes precedence: the press grabs no position control, and OnLeftButtonUp
  // ends the pick.
  if (p.m_pPickColor != nullptr) return;
  p.m_pDraggedPosition = FindPositionControl(at.x, at.y);
  if (p.m_pDraggedPosition == nullptr) return;
  UndoStack& undo = p.m_pFilter->GetUndoStack();
  // The undo entry is created before SetValue, so it is taken while the old position still stands.
  // OnMouseMove pushes no entries, so a whole drag adds just this one.
  undo.Push(p.m_pDraggedPosition->CreateUndo());
  undo.NextGroup();
  p.m_pDraggedPosition->SetValue(at.x, at.y);
  p.m_pDraggedPosition->UpdateUI();
  p.Invalidate();
}

void OnLeftButtonUp(pfPreviewWin32& p, HWND dialog) {
  p.m_pDraggedPosition = nullptr;
  p.m_bPositionDrag = false;
  // Another window may have taken the capture meanwhile, so it is released only if this dialog
  // still holds it.
  if (GetCapture() == dialog) ReleaseCapture();
  if (p.m_pPickColor != nullptr) {
    p.m_pPickColor = nullptr;
    SetClassLongPtrW(dialog, GCLP_HCURSOR, 0);
    SetCursor(p.m_hDefaultCursor);
    p.Invalidate();  // the picked colour is rendered
  }
}

void OnSize(HWND dialog) {
  RECT window;
  GetWindowRect(dialog, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  if (width < 100 || height < 100) {
    // Changing the size sends WM_SIZE again, so OnSize is re-entered with the enlarged window. A
    // window of 80 x 300 becomes 100 x 300. The client area is read only afterwards and so
    // reflects the final size.
    MoveWindow(dialog, window.left, window.top, view::AtLeast100(width), view::AtLeast100(height), TRUE);
  }
  // The picture fills the client area.
  RECT client;
  GetClientRect(dialog, &client);
  if (const HWND picture = GetDlgItem(dialog, IDC_PICTURE)) {
    SetWindowPos(picture, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (g_pPreviewOwner != nullptr && g_pPreviewOwner->m_hPreview == dialog) InvalidatePicture(g_pPreviewOwner);
}

}  // namespace

// Yields an empty rectangle when the dialog or its picture control does not exist, so callers
// compute with a width and height of 0 and need no check of their own.
RECT PictureRect(HWND previewDialog) {
  RECT r{};
  if (previewDialog == nullptr) return r;
  if (const HWND picture = GetDlgItem(previewDialog, IDC_PICTURE))
    r = ChildRectInClient(previewDialog, picture);
  return r;
}

// Only marks the area for a later WM_PAINT, without erasing the background. It starts no render;
// pfPreviewWin32::Invalidate is the call that asks for one.
void InvalidatePicture(pfPreviewWin32* preview) {
  if (preview == nullptr || preview->m_hPreview == nullptr) return;
  const RECT r = PictureRect(preview->m_hPreview);
  InvalidateRect(preview->m_hPreview, &r, FALSE);
}

void ScaleRectDown(ps::Rect& rect, unsigned factor) {
  if (factor == 0) return;
  const auto scale = [factor](std::int16_t& v) {
    // Coordinates are divided as unsigned 16-bit values, so those above 32767 survive: 40000 is
    // stored as -25536, read back as 40000, and a factor of 2 gives 20000. A factor of 0 leaves
    // the rectangle unchanged.
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(v) / factor);
  };
  scale(rect.top);
  scale(rect.left);
  scale(rect.bottom);
  scale(rect.right);
}

// Drops a running dial drag and an armed colour pick. Unlike OnLeftButtonUp it requests no render.
// The dial's capture belongs to the parameter dialog, hence the comparison with m_hInterface.
void EndDrag(HWND dialog) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr) return;
  if (owner->m_pDraggedAngle != nullptr) {
    owner->m_pDraggedAngle = nullptr;
    if (GetCapture() == owner->m_hInterface) ReleaseCapture();
  }
  if (owner->m_pPickColor != nullptr) {
    owner->m_pPickColor = nullptr;
    SetClassLongPtrW(dialog, GCLP_HCURSOR, 0);
    SetCursor(owner->m_hDefaultCursor);
  }
}

int pfPreviewWin32::AssignScaleFactor(int nFactor) {
  LogTrace(LogText("pfPreviewWin32::AssignScaleFactor( nFactor(", nFactor, ") )"));
  m_nScaleFactor = nFactor;
  // The old zoom, the old image size and the view's centre are all gathered before m_fZoom and the
  // record change, because the new pan is derived from them to keep the same spot in the middle.
  const double oldZoom = m_fZoom;
  const view::ZoomStep step = CurrentZoom(*this);
  if (m_hInterface != nullptr)
    SetDlgItemTextA(m_hInterface, IDC_ZOOM_LABEL, view::ZoomLabel(step.label).c_str());

  const RECT picture = PictureRect(m_hPreview);
  const int W = picture.right - picture.left, H = picture.bottom - picture.top;
  const int oldWidth = Width(m_pFilterRecord->outRect), oldHeight = Height(m_pFilterRecord->outRect);
  const int cx = view::ViewCentre(W, oldZoom, m_nPanX, oldWidth);
  const int cy = view::ViewCentre(H, oldZoom, m_nPanY, oldHeight);
  m_fZoom = step.zoom;

  if (step.hostFactor == g_nPreviewHostFactor) {
    // The host's image stays: only the view moves. A change still waiting for its render keeps
    // the preview dirty; a zoom alone needs none.
    m_nPanX = view::PanForCentre(cx, oldWidth, oldWidth, m_fZoom, W);
    // The old size is passed twice because the host's image does not change here; the other branch
    // passes the old and the new one.
    m_nPanY = view::PanForCentre(cy, oldHeight, oldHeight, m_fZoom, H);
    g_bPreviewDirty = m_bChangePending;
    InvalidatePicture(this);
    // Paints at once instead of waiting for the queue to run empty, so the new zoom shows
    // immediately.
    if (m_hPreview != nullptr) UpdateWindow(m_hPreview);
  } else {
    g_nPreviewHostFactor = step.hostFactor;
    // The old buffer is freed before the new set-up, so the two never take up memory together. Its
    // size belongs to the previous factor, and the picture is marked invalid with it.
    m_pPreviewBuffer.reset();
    m_bPictureValid = false;
    m_bSetupValid =
        m_pFilter->SetupFilterRecord(m_pFilterRecord, static_cast<unsigned>(step.hostFactor)) == 0;
    if (m_bSetupValid) {
      const ps::Rect& in = m_pFilterRecord->inRect;
      m_nPanX = view::PanForCentre(cx, oldWidth, Width(m_pFilterRecord->outRect), m_fZoom, W);
      m_nPanY = view::PanForCentre(cy, oldHeight, Height(m_pFilterRecord->outRect), m_fZoom, H);
      const std::optional<preview::BufferLayout> layout = preview::LayoutPreviewBuffer(Width(in), Height(in));
      // Without a layout both sizes become 0 and nothing is allocated, which ends in the same
      // out-of-memory report as a failed allocation.
      m_nBufferWidth = layout ? layout->width : 0;
      m_nBufferHeight = layout ? layout->height : 0;
      if (layout) {
        m_pPreviewBuffer = PreviewBuffer(static_cast<std::uint8_t*>(m_pFilter->AllocateMemory(layout->bytes)),
                                         PreviewMemoryFree{m_pFilter});
      }
      if (m_pPreviewBuffer != nullptr) {
        m_bPictureValid = false;
        Invalidate();
      } else {
        LogError("Out of memory");
      }
    }
  }
  LogTrace("pfPreviewWin32::AssignScaleFactor( return(0) )");
  return 0;
}

void pfPreviewWin32::FitScaleFactor() {
  const RECT picture = PictureRect(m_hPreview);
  const int step = view::FitStep(m_pFilterRecord->imageSize.h, m_pFilterRecord->imageSize.v,
                                 static_cast<std::int16_t>(picture.right - picture.left),
                                 static_cast<std::int16_t>(picture.bottom - picture.top));
  // Request and current step are kept equal, so the loop does not find an older request still
  // waiting. When the host factor stays the same, AssignScaleFactor sets the dirty flag again from
  // m_bChangePending.
  m_nRequestedScaleFactor = step;
  if (step != m_nScaleFactor) g_bPreviewDirty = true;
  AssignScaleFactor(step);
}

INT_PTR CALLBACK PreviewProcedure(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  return Guarded([&]() -> INT_PTR {
    if (message == WM_INITDIALOG) {
      g_pPreviewOwner = reinterpret_cast<pfPreviewWin32*>(lParam);
      const ps::FilterRecord* record = g_pPreviewOwner->m_pFilterRecord;
      pfParameterUIPositionWin32::SetImageSize(record->wholeSize.h, record->wholeSize.v);
      ReadPreviewPlacement(dialog);
      return TRUE;
    }
    pfPreviewWin32* p = g_pPreviewOwner;
    // Handled before the owner check because a size message can arrive while the dialog is still
    // being created and m_hPreview is not yet set.
    if (message == WM_SIZE) {
      OnSize(dialog);
      return FALSE;
    }
    // Messages that arrive before the dialog's handle is stored in m_hPreview, or for another
    // window, go to the default handling.
    if (p == nullptr || p->m_hPreview != dialog) return FALSE;
    switch (message) {
      case WM_PAINT:
        PaintPreview(*p);
        break;
      case WM_RBUTTONDOWN: {
        const int x = LOWORD(lParam), y = HIWORD(lParam);
        if (!InsidePicture(dialog, x, y)) break;
        p->m_nDragStartX = x;
        p->m_nDragStartY = y;
        p->m_nPanStartX = p->m_nPanX;
        p->m_nPanStartY = p->m_nPanY;
        p->m_bPanning = true;
        SetCapture(dialog);
        break;
      }
      case WM_RBUTTONUP:
        p->m_bPanning = false;
        if (GetCapture() == dialog) ReleaseCapture();
        InvalidatePicture(p);
        break;
      case WM_LBUTTONDOWN:
        OnLeftButtonDown(*p, dialog, LOWORD(lParam), HIWORD(lParam));
        break;
      case WM_LBUTTONUP:
        OnLeftButtonUp(*p, dialog);
        break;
      case WM_MOUSEMOVE:
        // During capture the cursor may be left of or above the client area, so coordinates are
        // read with their sign: -5 would come out of LOWORD as 65531.
        OnMouseMove(*p, dialog, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
      case WM_DESTROY:
        // The placement is saved here because the window still exists during WM_DESTROY and can be
        // asked for its position.
        WritePreviewPlacement(dialog);
        break;
      default:
        break;
    }
    return FALSE;
  });
}
