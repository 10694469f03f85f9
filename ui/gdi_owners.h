// Owners of the drawing objects that the interface creates while it paints. Each frees its
// object when it goes, on every path, so that painting leaves the process's GDI object count as
// it found it. Host thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

struct GdiObjectFree {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct MemoryDCFree {
  void operator()(HDC context) const { DeleteDC(context); }
};

// A pen, brush or bitmap, deleted with the owner; empty when its creation failed.
template <class Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectFree>;
// A memory device context of CreateCompatibleDC.
using MemoryDC = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDCFree>;

// `object` selected into `context` while the owner lives; the object found there before is
// selected back when it goes. Declared after the owner of the object, so that the object is no
// longer selected when it is deleted.
class SelectedObject {
 public:
  SelectedObject(HDC context, HGDIOBJ object) : context_(context), previous_(SelectObject(context, object)) {}
  ~SelectedObject() { SelectObject(context_, previous_); }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC context_;
  HGDIOBJ previous_;
};

// The painting of `window` between BeginPaint and EndPaint: the device context of the update
// region while the owner lives.
class Painting {
 public:
  explicit Painting(HWND window) : window_(window), context_(BeginPaint(window, &paint_)) {}
  ~Painting() { EndPaint(window_, &paint_); }
  Painting(const Painting&) = delete;
  Painting& operator=(const Painting&) = delete;

  HDC context() const { return context_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC context_;
};
