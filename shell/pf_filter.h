// The host adapter: answers the host's selectors and supplies the image filters' host services
// (progress with cancellation, memory) through the host's filter record and suites.
//
// One instance lives from the first host call to module unload. The record and suite pointers
// are valid only during a host call. Progress, AllocateMemory and FreeMemory may be called from
// worker threads. What these services reach of the host runs under `lock`, one call at a time:
// the buffer suite's memory operations (AllocateMemory, FreeMemory) on whichever thread asks, the
// progress and abort procedures and the window messages (Progress, KeepAlive) on the host's
// thread alone; every other call of the host is made on the host's thread too. The lock is
// re-entrant, so window messages dispatched on the host's thread during a preview render may
// allocate too.
//
// While a worker is inside the buffer suite (a host may take long over a large block: fill it,
// or make room for it), the host's thread cannot answer the host. It then passes the host by
// while its last answer is recent (kBusyAnswerInterval), and otherwise waits for the lock and
// answers as soon as the worker's call has returned.
//
// Stopping a render: the first status that stops it (the host's abort, an interrupted preview,
// the quit message) is kept for the rest of the render, and every later report on any thread
// returns it, so that every worker stops at its next report rather than finishing its part.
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
  [[nodiscard]] StatusCode KeepAlive() override;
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
  // Also the start of a new render: nothing has stopped it yet.
  void SetPreviewRenderStart(std::uint32_t tick) override {
    previewRenderStart = tick;
    BeginRender();
  }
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
  // The interface's dialogs could not be created: an error the host tells apart from the user's
  // Cancel. Its text goes into the record's error string, for the host to show (the host's
  // "text is in the error string" status); a host without one gets a message box and the status
  // of an error already reported.
  std::int16_t ReportDialogNotOpened(ps::FilterRecord* record);
  // A render begins: the bar is empty and nothing has stopped the render.
  void BeginRender();
  // The host's thread during a preview render: dispatches the window messages waiting and returns
  // the status that ends the render (the quit message, a change after 200 ms), else no error.
  StatusCode AnswerInterface();
  // During a preview render, on any thread: the quit status once the interface has ended, the
  // cancel status when a parameter changed after the render's first 200 ms (unless the preview
  // is fixed), else no error.
  StatusCode PreviewInterruption() const;
  // The host's thread during the final render: when `show`, shows the bar at max(barDone,
  // `position` x kBarTotal, what the workers reported); then asks the host's abort procedure.
  StatusCode AnswerHost(double position, bool show);
  // Keeps `status` as the render's stop when it is one and nothing has stopped the render yet;
  // returns the render's stop (the first one), or no error.
  StatusCode Stop(StatusCode status);
  // The host's thread, for a report (Progress) or a wait (KeepAlive): takes the lock and answers
  // the interface (a preview render) or the host (AnswerHost with `position` and `show`). When a
  // worker holds the lock (it is inside the host's memory operations) and the last answer is less
  // than kBusyAnswerInterval old, it passes the host by instead: a preview render gets its
  // interruption, the final render the stop if any. Returns the render's stop, or no error.
  StatusCode AnswerWhenFree(double position, bool show);
  // The milliseconds by which the answers are timed: TickCount. A test's plug-in object may run
  // on a clock of its own.
  virtual std::uint32_t Now() const;
  // A report or wait of the host's thread that finds the lock held by a worker passes the host by
  // while the host's last answer is less than this many milliseconds old; so the host's thread
  // renders on, and the host is answered within about twice this unless a single call of the
  // host's memory operations lasts longer.
  static constexpr std::uint32_t kBusyAnswerInterval = 100;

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
  // The furthest bar position (of kBarTotal) that a worker's report of the final render stood at;
  // the host's thread shows it at its next report or wait.
  std::atomic<int> workerBar{0};
  // The time (Now) of the host's thread's last answer to the host or the interface; read and
  // written on the host's thread alone.
  std::uint32_t lastAnswer = 0;
  // The status that stopped the current render, or no error.
  std::atomic<StatusCode> stopStatus{0};
  RecursiveLock lock;
};
