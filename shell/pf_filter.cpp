#include "shell/pf_filter.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <string_view>

#include "hostsvc/debug_log.h"
#include "hostsvc/os.h"
#include "hostsvc/worker_pool.h"
#include "imaging/color.h"
#include "ui/module_globals.h"

namespace {

void LogLine(std::string_view line) { GetDebugLog().Write(line, kLogTrace); }

void LogRect(const char* name, const ps::Rect& r) {
  LogLine(LogText("    ", name, ": left(", r.left, "), right(", r.right, "), top(", r.top, "), bottom(",
                  r.bottom, ")\n"));
}

template <class T>
void LogField(const char* name, T value) {
  LogLine(LogText("    ", name, "(", value, ")\n"));
}

void LogPointerField(const char* name, const void* value) {
  LogLine(LogText("    ", name, "(0x", LogPointer{value}, ")\n"));
}

void LogRecord(const ps::FilterRecord* r) {
  LogLine("pFilterRecord:\n");
  LogField("imageMode", r->imageMode);
  LogField("filterCase", r->filterCase);
  LogField("planes", r->planes);
  LogField("depth", r->depth);
  LogPointerField("inData", r->inData);
  LogField("inRowBytes", r->inRowBytes);
  LogField("inLayerPlanes", r->inLayerPlanes);
  LogField("inTransparencyMask", r->inTransparencyMask);
  LogField("inLayerMasks", r->inLayerMasks);
  LogField("inInvertedLayerMasks", r->inInvertedLayerMasks);
  LogField("inNonLayerPlanes", r->inNonLayerPlanes);
  LogPointerField("outData", r->outData);
  LogField("outRowBytes", r->outRowBytes);
  LogField("outLayerPlanes", r->outLayerPlanes);
  LogField("outTransparencyMask", r->outTransparencyMask);
  LogField("outLayerMasks", r->outLayerMasks);
  LogField("outInvertedLayerMasks", r->outInvertedLayerMasks);
  LogField("outNonLayerPlanes", r->outNonLayerPlanes);
  LogPointerField("maskData", r->maskData);
  LogField("maskRowBytes", r->maskRowBytes);
  LogField("haveMask", int(r->haveMask));
  LogField("isFloating", int(r->isFloating));
  LogField("autoMask", int(r->autoMask));
  LogField("imageSize.h", r->imageSize.h);
  LogField("imageSize.v", r->imageSize.v);
  LogField("wholeSize.h", r->wholeSize.h);
  LogField("wholeSize.v", r->wholeSize.v);
  LogRect("inRect", r->inRect);
  LogRect("outRect", r->outRect);
  LogRect("maskRect", r->maskRect);
  LogRect("filterRect", r->filterRect);
}

// Logs "<operation>( pFilterRecord(0x<pointer>) )" and indents until the scope ends.
class RecordCall {
 public:
  RecordCall(const char* operation, const void* record) {
    LogEnter(LogText(operation, "( pFilterRecord(0x", LogPointer{record}, ") )\n"));
  }
  ~RecordCall() { LogLeave(); }
  RecordCall(const RecordCall&) = delete;
  RecordCall& operator=(const RecordCall&) = delete;
};

// One host suite, by name and version, taken through the basic suite. pSuite is what the host
// wrote, null when it wrote nothing; lastError is the host's code of the last acquisition, which
// no caller examines (a suite the host does not grant simply stays null).
struct HostSuiteRef {
  const void* pSuite = nullptr;
  std::int32_t version = 0;
  const char* name = nullptr;
  ps::Err32 lastError = 0;

  void Acquire(const ps::BasicSuite& basic) {
    const void* suite = nullptr;
    lastError = basic.AcquireSuite(name, version, &suite);
    pSuite = suite;
  }
  // Gives the suite back, granted or not, and forgets it.
  void Release(const ps::BasicSuite& basic) {
    basic.ReleaseSuite(name, version);
    pSuite = nullptr;
  }
};

// The buffer and handle suites for one host call: acquired in that order when the host gave a
// basic suite, and released in the same order when the call ends, whether or not the host granted
// them.
class CallSuites {
 public:
  explicit CallSuites(const ps::BasicSuite* basic) : basic_(basic) {
    if (basic_ == nullptr) return;
    buffer.Acquire(*basic_);
    handle.Acquire(*basic_);
  }
  ~CallSuites() {
    if (basic_ == nullptr) return;
    buffer.Release(*basic_);
    handle.Release(*basic_);
  }
  CallSuites(const CallSuites&) = delete;
  CallSuites& operator=(const CallSuites&) = delete;

  const ps::BufferSuite* Buffer() const { return static_cast<const ps::BufferSuite*>(buffer.pSuite); }
  const ps::HandleSuite* Handle() const { return static_cast<const ps::HandleSuite*>(handle.pSuite); }

 private:
  const ps::BasicSuite* basic_;
  HostSuiteRef buffer{nullptr, ps::kBufferSuiteVersion, ps::kBufferSuiteName};
  HostSuiteRef handle{nullptr, ps::kHandleSuiteVersion, ps::kHandleSuiteName};
};

}  // namespace

pfFilter::pfFilter(std::string name, std::string maker, int major, int minor, int revision,
                   std::string description)
    : TalvenmarkHost(std::move(name), std::move(maker), major, minor, revision, std::move(description)) {
  undoStack.Init();
}

pfFilter::~pfFilter() = default;

void pfFilter::DispatchSelector(std::int16_t selector, void* record, std::int16_t* result) {
  auto* filterRecordArg = static_cast<ps::FilterRecord*>(record);
  g_pBasicSuite = selector == ps::kSelectorAbout ? static_cast<ps::AboutRecord*>(record)->sSPBasic
                                                 : filterRecordArg->sSPBasic;
  const CallSuites suites(g_pBasicSuite);
  bufferSuite = suites.Buffer();
  if (g_pBasicSuite != nullptr) handleSuite = suites.Handle();
  filterRecord = filterRecordArg;
  hostThread = GetCurrentThreadId();

  std::int16_t status = -1;
  switch (selector) {
    case ps::kSelectorAbout:
      status = DoAboutSelector(static_cast<ps::AboutRecord*>(record));
      break;
    case ps::kSelectorParameters:
      status = DoParametersSelector(filterRecordArg);
      break;
    case ps::kSelectorPrepare:
      status = DoPrepareSelector(filterRecordArg);
      break;
    case ps::kSelectorStart:
      status = DoStartSelector(filterRecordArg);
      break;
    case ps::kSelectorContinue:
      status = DoContinueSelector(filterRecordArg);
      break;
    case ps::kSelectorFinish:
      status = DoFinishSelector(filterRecordArg);
      break;
    default:
      break;
  }
  *result = status;
}

std::int16_t pfFilter::DoAboutSelector(ps::AboutRecord* record) {
  RecordCall call("pfFilter::DoAboutSelector", record);
  char text[512];
  std::snprintf(text, sizeof text, "%s v%d.%d.%d\r%s", GetName().c_str(), GetMajor(), GetMinor(),
                GetRevision(), GetDescription().c_str());
  ShowAbout(text);
  return 0;
}

std::int16_t pfFilter::DoParametersSelector(ps::FilterRecord* record) {
  RecordCall call("pfFilter::DoParametersSelector", record);
  parameters.ValidateAll();
  return 0;
}

std::int16_t pfFilter::DoPrepareSelector(ps::FilterRecord* record) {
  RecordCall call("pfFilter::DoPrepareSelector", record);
  record->bufferSpace = 0;
  record->maxSpace = 0;
  return 0;
}

std::int16_t pfFilter::DoContinueSelector(ps::FilterRecord* record) {
  RecordCall call("pfFilter::DoContinueSelector", record);
  return 0;
}

std::int16_t pfFilter::DoFinishSelector(ps::FilterRecord* record) {
  RecordCall call("pfFilter::DoFinishSelector", record);
  return 0;
}

std::int16_t pfFilter::DoStartSelector(ps::FilterRecord* record) {
  RecordCall call("pfFilter::DoStartSelector", record);
  std::int16_t status = status::kNoError;
  // The workers run module code; they must be gone before the host may unload the module, and
  // they cannot be joined from the unload itself (the loader lock is held there).
  struct StopWorkers {
    ~StopWorkers() { StopWorkerThreads(); }
  } stopWorkers;
  if (record->advanceState == nullptr || record->progressProc == nullptr) {
    GetDebugLog().Error("AdvanceStateAvailable() or ProgressProcedure not available\n");
    MessageBoxA(
        nullptr,
        "Sorry, but this Plug-In requires some functions\n which are not supported by this host.\n you "
        "need a photoshop 3.0+ compatible host to run this filter.",
        GetFilterName(), MB_OK | MB_ICONERROR);
    status = status::kReportedToUser;
  } else {
    parameters.ValidateAll();
    const bool showDialog = parameters.ReadScriptParams(record);
    if (showDialog) {
      const DialogEnd end = preview.Show(*this, record, controls);
      if (end == DialogEnd::kCancel) status = status::kCancelled;
      if (end == DialogEnd::kNotOpened) status = ReportDialogNotOpened(record);
    }
    parameters.WriteScriptParams(record);
    if (status == status::kNoError) {
      parameters.ValidateAll();
      status = SetupFilterRecord(record, 1);
      if (status == status::kNoError) {
        previewLevel = 0;
        BeginRender();
        status = RenderImage(record);
        // Asks the host once more, also after a stop; the bar stays where the render left it.
        stopStatus = GetNoErrorCode();
        (void)Progress(0, 1, 0);
      }
    }
  }
  // Whatever happened, the host delivers no further data.
  record->inRect = record->outRect = record->maskRect = ps::Rect{0, 0, 0, 0};
  LogLine(LogText("pfFilter::DoStartSelector( return(", status, ") )\n"));
  return status;
}

std::int16_t pfFilter::ReportDialogNotOpened(ps::FilterRecord* record) {
  static constexpr std::string_view kText = "the dialog could not be opened";
  if (record->errorString != nullptr) {
    record->errorString[0] = static_cast<std::uint8_t>(kText.size());
    std::copy(kText.begin(), kText.end(), record->errorString + 1);
    return ps::kErrorStringReported;
  }
  MessageBoxA(nullptr, "The filter's dialog could not be opened.", GetFilterName(), MB_OK | MB_ICONERROR);
  return status::kReportedToUser;
}

std::int16_t pfFilter::SetupFilterRecord(ps::FilterRecord* record, unsigned scaleFactor) {
  LogEnter(LogText("pfFilter::SetupFilterRecord( pFilterRecord(0x", LogPointer{record}, "), nScaleFactor(",
                   scaleFactor, ") )\n"));
  struct Leave {
    ~Leave() { LogLeave(); }
  } leave;

  const int factor = scaleFactor == 0 ? 1 : static_cast<int>(scaleFactor);
  record->inRect = ps::Rect{0, 0, record->imageSize.v, record->imageSize.h};
  record->filterRect = record->inRect;
  record->inRect.top = static_cast<std::int16_t>(record->inRect.top / factor);
  record->inRect.left = static_cast<std::int16_t>(record->inRect.left / factor);
  record->inRect.bottom = static_cast<std::int16_t>(record->inRect.bottom / factor);
  record->inRect.right = static_cast<std::int16_t>(record->inRect.right / factor);
  record->outRect = record->inRect;
  if (record->haveMask) record->maskRect = record->inRect;
  record->inHiPlane = record->outHiPlane = static_cast<std::int16_t>(record->planes - 1);
  record->inLoPlane = record->outLoPlane = 0;
  record->inputRate = record->maskRate = static_cast<ps::Fixed>(factor) << 16;
  record->inputPadding = 255;
  record->outputPadding = 255;
  record->maskPadding = 0;
  if (record->haveMask && !record->isFloating) record->autoMask = 0;
  record->wantsAbsolute = 0;
  const std::int16_t result = record->advanceState();
  LogRecord(record);
  return result;
}

bool pfFilter::RequestColor(ps::FilterRecord* record, double* red, double* green, double* blue) {
  LogEnter(LogText("pfFilter::RequestColor( pFilterRecord(0x", LogPointer{record}, "), fRed(", *red,
                   "), fGreen(", *green, "), fBlue(", *blue, ") )\n"));
  struct Leave {
    ~Leave() { LogLeave(); }
  } leave;

  bool chosen = false;
  ps::ColorServicesInfo info{};
  info.infoSize = sizeof(ps::ColorServicesInfo);
  info.selector = ps::kChooseColor;
  info.sourceSpace = (record->imageMode == ps::kModeGrayScale || record->imageMode == ps::kModeGray16)
                         ? ps::kSpaceGray
                         : ps::kSpaceRGB;
  info.resultSpace = ps::kSpaceRGB;
  info.colorComponents[0] = static_cast<std::int16_t>(*red * 255.0);
  info.colorComponents[1] = static_cast<std::int16_t>(*green * 255.0);
  info.colorComponents[2] = static_cast<std::int16_t>(*blue * 255.0);
  info.colorComponents[3] = 0;
  if (record->colorServices != nullptr) {
    const std::int16_t err = record->colorServices(&info);
    LogLine(LogText("ColorServices result = ", err, "\n"));
    LogLine(LogText("source space = ", info.sourceSpace, "\n"));
    LogLine(LogText("result space = ", info.resultSpace, "\n"));
    if (err == 0) {
      *red = info.colorComponents[0] / 255.0;
      *green = info.colorComponents[1] / 255.0;
      *blue = info.colorComponents[2] / 255.0;
      chosen = true;
    }
  } else {
    chosen = preview.AlternativeColorSelection(record, *red, *green, *blue);
    GetDebugLog().Warning("ColorServices not available\n");
  }
  if (chosen && record->imageMode == ps::kModeGrayScale) {
    const double gray = kGrayRed * *red + kGrayGreen * *green + kGrayBlue * *blue;
    *red = *green = *blue = gray;
  }
  LogLine(LogText("pfFilter::RequestColor( return(", chosen, ") fRed(", *red, "), fGreen(", *green,
                  "), fBlue(", *blue, ") )\n"));
  return chosen;
}

int pfFilter::GetScaleX() const {
  const int width = filterRecord->outRect.right - filterRecord->outRect.left;
  return width == 0 ? 1 : filterRecord->imageSize.h / width;
}

int pfFilter::GetScaleY() const {
  const int height = filterRecord->outRect.bottom - filterRecord->outRect.top;
  return height == 0 ? 1 : filterRecord->imageSize.v / height;
}

void pfFilter::BeginRender() {
  barDone = 0;
  workerBar = 0;
  lastAnswer = Now();
  stopStatus = GetNoErrorCode();
}

std::uint32_t pfFilter::Now() const { return TickCount(); }

StatusCode pfFilter::Stop(StatusCode status) {
  StatusCode first = GetNoErrorCode();
  if (status == first) return stopStatus;
  if (stopStatus.compare_exchange_strong(first, status)) return status;
  return first;  // an earlier stop stands
}

StatusCode pfFilter::Progress(int done, int total, int threadIndex) {
  const bool previewRender = previewRenderStart != 0;
  if (GetCurrentThreadId() != hostThread) {
    // A worker owns no window and does not call the host: it sees a change, the end of the
    // interface or the host's cancel through what the host's thread has found. Its position is
    // kept also after a stop, so that the bar shows how far the render went.
    if (!previewRender && filterRecord != nullptr && total > 0) {
      const int position = static_cast<int>(CurrentStage().position(done, total) * kBarTotal);
      int shown = workerBar.load(std::memory_order_relaxed);
      while (position > shown &&
             !workerBar.compare_exchange_weak(shown, position, std::memory_order_relaxed)) {
      }
    }
    if (const StatusCode stopped = stopStatus; stopped != GetNoErrorCode()) return stopped;
    return previewRender ? Stop(PreviewInterruption()) : GetNoErrorCode();
  }
  if (const StatusCode stopped = stopStatus; stopped != GetNoErrorCode()) return stopped;
  if (!previewRender && (threadIndex != 0 || filterRecord == nullptr)) return GetNoErrorCode();
  // A preparatory pass reports a total of 0, which is not shown; the abort is still asked.
  return AnswerWhenFree(total > 0 ? CurrentStage().position(done, total) : 0.0, total > 0);
}

StatusCode pfFilter::KeepAlive() {
  if (const StatusCode stopped = stopStatus; stopped != GetNoErrorCode()) return stopped;
  if (GetCurrentThreadId() != hostThread) return GetNoErrorCode();
  if (previewRenderStart == 0 && filterRecord == nullptr) return GetNoErrorCode();
  return AnswerWhenFree(0.0, true);
}

StatusCode pfFilter::AnswerWhenFree(double position, bool show) {
  std::unique_lock<RecursiveLock> guard(lock, std::try_to_lock);
  if (!guard.owns_lock()) {
    if (Now() - lastAnswer < kBusyAnswerInterval) {
      return previewRenderStart != 0 ? Stop(PreviewInterruption()) : Stop(GetNoErrorCode());
    }
    guard.lock();
  }
  lastAnswer = Now();
  if (previewRenderStart != 0) return Stop(AnswerInterface());
  return Stop(AnswerHost(position, show));
}

StatusCode pfFilter::AnswerInterface() {
  // Keep the interface alive and give up when a parameter changed after the first 200 ms.
  // Once OK or Cancel has ended the interface, the render stops on every thread.
  if (g_bPreviewQuit) return status::kQuit;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      g_bPreviewQuit = true;
      return status::kQuit;
    }
    if (got == -1) continue;
    // With the dialog keys, as between renders: Escape, Enter and Tab are not lost.
    DispatchInterfaceMessage(message);
  }
  return PreviewInterruption();
}

StatusCode pfFilter::PreviewInterruption() const {
  if (g_bPreviewQuit) return status::kQuit;
  const std::uint32_t elapsed = Now() - previewRenderStart;
  if (g_bPreviewDirty && g_bInterruptPreview && elapsed > 200) return status::kCancelled;
  return status::kNoError;
}

StatusCode pfFilter::AnswerHost(double position, bool show) {
  // The render is one bar: a report stands where the current stage puts it, and the bar never
  // falls back within the render. The host sees a fixed total, so no host divides by 0.
  if (show && filterRecord->progressProc != nullptr) {
    barDone = std::max(
        {barDone, static_cast<int>(position * kBarTotal), workerBar.load(std::memory_order_relaxed)});
    filterRecord->progressProc(barDone, kBarTotal);
  }
  if (filterRecord->abortProc != nullptr && filterRecord->abortProc()) return status::kCancelled;
  return GetNoErrorCode();
}

StatusCode pfFilter::StageDone() {
  // A preview keeps its own accounting: the end of a stage is no report there, so that a preview
  // that has done its work is not abandoned for a change that came after its last report.
  if (previewRenderStart != 0) return GetNoErrorCode();
  return TalvenmarkHost::StageDone();
}

void* pfFilter::AllocateMemory(std::size_t bytes) {
  std::lock_guard<RecursiveLock> guard(lock);
  if (bufferSuite != nullptr) {
    std::uint32_t size = static_cast<std::uint32_t>(bytes);
    if (size != bytes) return nullptr;
    return bufferSuite->New(&size, size);
  }
  return ::operator new(bytes, std::nothrow);
}

void pfFilter::FreeMemory(void* block) {
  std::lock_guard<RecursiveLock> guard(lock);
  if (block == nullptr) return;
  if (bufferSuite != nullptr) {
    bufferSuite->Dispose(&block);
  } else {
    ::operator delete(block);
  }
}
