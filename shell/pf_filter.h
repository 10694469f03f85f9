// The host adapter: answers the host's selectors and supplies the image filters' host services
// (progress with cancellation, memory) through the host's filter record and suites.
//
// One instance lives from the first host call to module unload. The record and suite pointers
// are valid only during a host call. Progress, AllocateMemory and FreeMemory may be called from
// worker threads and run one at a time under `lock`; the lock is re-entrant, so window messages
// dispatched on the host's thread during a preview render may allocate too.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "hostsvc/filter_api.h"
#include "hostsvc/os.h"
#include "hostsvc/talvenmark_host.h"
#include "params/parameters.h"
#include "params/undo.h"
#include "ui/preview.h"

class pfParameterUI;

class pfFilter : public TalvenmarkHost, public PreviewClient {
 public:
  pfFilter(std::string name, std::string maker, int major, int minor, int revision, std::string description);
  ~pfFilter() override;

  // Host services for the filters.
  [[nodiscard]] StatusCode Progress(int done, int total, int threadIndex) override;
  [[nodiscard]] StatusCode StageDone() override;
  [[nodiscard]] void* AllocateMemory(std::size_t bytes) override;
  void FreeMemory(void* block) override;
  int GetOutOfMemoryCode() override { return status::kOutOfMemory; }

  // The plug-in's own operations.
  std::int16_t RenderImage(ps::FilterRecord* record) override = 0;
  void PrepareInterface(ps::FilterRecord*) override {}
  void ResetParameters(bool pushUndo) override = 0;
  const char* GetFilterName() override = 0;
  virtual std::int16_t DoParametersSelector(ps::FilterRecord* record);

  // Runs the handler of `selector` with the host's record and stores its result.
  void DispatchSelector(std::int16_t selector, void* record, std::int16_t* result);

  std::int16_t SetupFilterRecord(ps::FilterRecord* record, unsigned scaleFactor) override;
  bool RequestColor(ps::FilterRecord* record, double* red, double* green, double* blue) override;

  ps::FilterRecord* GetFilterRecord() const { return filterRecord; }
  void SetPreviewLevel(int level) override { previewLevel = level; }
  void SetPreviewRenderStart(std::uint32_t tick) override { previewRenderStart = tick; }
  int GetPreviewLevel() const { return previewLevel; }
  // The factor by which the host reduced the image for the current request (integer division).
  int GetScaleX() const;
  int GetScaleY() const;
  pfParameters& GetParameters() override { return parameters; }
  UndoStack& GetUndoStack() override { return undoStack; }

 protected:
  std::int16_t DoAboutSelector(ps::AboutRecord* record);
  std::int16_t DoPrepareSelector(ps::FilterRecord* record);
  std::int16_t DoStartSelector(ps::FilterRecord* record);
  std::int16_t DoContinueSelector(ps::FilterRecord* record);
  std::int16_t DoFinishSelector(ps::FilterRecord* record);

  pfPreviewWin32 preview;
  pfParameters parameters;             // not owned: the parameters belong to the derived class
  std::list<pfParameterUI*> controls;  // not owned: the controls belong to the derived class
  UndoStack undoStack;
  const ps::BufferSuite* bufferSuite = nullptr;
  const ps::HandleSuite* handleSuite = nullptr;
  int previewLevel = 0;
  // The tick count at which the interface's current preview render began; 0 outside the
  // interface, where a render is the host's final one. Written on the host's thread, read by the
  // progress reports of every thread.
  std::atomic<std::uint32_t> previewRenderStart{0};
  ps::FilterRecord* filterRecord = nullptr;
  unsigned long hostThread = 0;  // the thread of the current host call, the only one with windows
  // The host's bar during a final render: barDone of kBarTotal, never less than before within
  // one render (set back to 0 when the start selector renders).
  static constexpr int kBarTotal = 10000;
  int barDone = 0;
  RecursiveLock lock;
};
