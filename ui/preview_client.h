// What the interface needs of the plug-in object: rendering through the host's record, memory
// for the preview buffer, the parameters with their undo history, and the host's colour picker.
// The plug-in object implements it, so that the interface depends on the parameter model but
// not on the plug-in shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "hostsvc/filter_api.h"

class pfParameters;
class pfParameterUI;
class UndoStack;

class PreviewClient {
 public:
  // Asks the host for the image reduced by `scaleFactor` (0 counts as 1); the advance-state result.
  virtual std::int16_t SetupFilterRecord(ps::FilterRecord* record, unsigned scaleFactor) = 0;
  // Renders the delivered image into the host's output buffer; a status.
  virtual std::int16_t RenderImage(ps::FilterRecord* record) = 0;
  virtual void SetPreviewLevel(int level) = 0;
  // The tick count at which the current preview render began (never 0), or 0 once the interface
  // has closed: until then every render is a preview, whose progress reports keep the interface
  // alive and may abandon it, and from then on the host's final render. Host's thread only.
  virtual void SetPreviewRenderStart(std::uint32_t tick) = 0;
  // Mask-dependent set-up of the controls before the dialogs open.
  virtual void PrepareInterface(ps::FilterRecord* record) = 0;
  virtual void ResetParameters(bool pushUndo) = 0;
  // The host's colour picker, or the system colour dialog; true when a colour was chosen.
  virtual bool RequestColor(ps::FilterRecord* record, double* red, double* green, double* blue) = 0;
  virtual const char* GetFilterName() = 0;
  virtual pfParameters& GetParameters() = 0;
  virtual UndoStack& GetUndoStack() = 0;
  // Memory for the preview buffer, through the host's buffer suite when it has one; null when
  // there is none to be had. FreeMemory ignores null.
  [[nodiscard]] virtual void* AllocateMemory(std::size_t bytes) = 0;
  virtual void FreeMemory(void* block) = 0;

 protected:
  ~PreviewClient() = default;
};
