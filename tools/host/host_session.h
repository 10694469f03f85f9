// HostSession: runs a loaded filter module over one document, speaking to it only through the
// filter record, its procedures and the suites, the way a strict host does:
//
// - selectors in the host's order: (about), parameters, prepare, start, continue while any
//   requested rectangle is non-empty, finish (not after a failed start); the result word is
//   preset to a value no module returns, so a selector that stores no result is seen;
// - the entry point is called with the stack aligned to 4 bytes only;
// - every buffer row is followed by `row_padding` bytes of kPaddingMarker and every buffer by a
//   guard of the same marker, all checked when the buffer goes; the output is not pre-filled
//   but holds kOutputMarker; input and mask buffers are refilled only when their rectangle or
//   planes change (a new rate alone brings no new data);
// - inputRate and maskRate reduce the image and the mask by box averaging over n x n pixels (whole
//   rates only); the reduced image is (width / n) x (height / n), rounded down; outRect is always
//   in full-size coordinates; the output is stored when its rectangle changes and after start and
//   each continue, and kept only when every selector succeeded;
// - memory from the buffer suite, the handle procedures and suite and the basic suite is
//   neither zeroed nor 16-byte aligned, is counted, can be refused, and what the module still
//   holds at the end of a run is reported as a leak;
// - the descriptor reader writes `null` into the module's key array for every key it delivers,
//   and a getter of another type than the key fails.
//
// One session runs at a time in a process (the host's procedures take no context argument).
// A session is used from the thread that created it; only the buffer suite may be called from
// other threads, as modules do from their worker threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsvc/filter_api.h"
#include "tools/host/descriptor.h"
#include "tools/host/host_image.h"
#include "tools/host/plugin_module.h"

namespace dvhost {

constexpr std::uint8_t kPaddingMarker = 0xA5;
constexpr std::uint8_t kOutputMarker = 0xC5;
constexpr std::uint8_t kFreshMemoryMarker = 0xCD;  // fills new buffers, blocks and handles
constexpr std::int16_t kNoResultStored = 0x7EAD;   // the result word before every selector
constexpr std::int16_t kWrongValueType = -1703;    // a descriptor getter of another type

// What the host offers. Each can be withheld to run the module on a poorer host.
struct HostServices {
  bool basic_suite = true;            // sSPBasic null when false (no buffer or handle suite then)
  bool buffer_suite = true;           // acquiring it answers "S!Fd" when false
  bool handle_suite = true;           // likewise
  bool handle_procs = true;           // handleProcs null when false
  bool descriptor_parameters = true;  // descriptorParameters null when false
  bool descriptor_tables = true;      // when false the parameters exist with both tables null
  bool color_services = true;
  bool advance_state = true;
  bool progress_proc = true;
  bool abort_proc = true;
  bool display_pixels = true;
  bool error_string = true;
};

struct AdvanceRequest;

// How the document's planes are described in the layer fields of the record.
enum class LayerFields {
  kAuto,   // kFlat for an image without alpha, kLayer with
  kFlat,   // a background: filter case 1 (2 with a selection), colour planes as non-layer planes
  kLayer,  // a layer: case 4 (5) with a transparency plane, made opaque when the image has none;
           // with fewer planes than colours + 1 the transparency is protected: case 6 (7)
  kZero,   // a host that leaves the layer fields, the filter case and the depth at 0
};

struct Document {
  HostImage image;
  HostImage mask;  // empty: no selection; else gray, 8 bits, the image's size, 255 = selected
  LayerFields layers = LayerFields::kAuto;
  int planes = 0;  // planes delivered; 0: every plane the layer fields describe
};

struct HostOptions {
  HostServices services;
  int refuse_allocation = 0;  // the n-th allocation of the run (any kind) fails; 0 none
  int abort_after = 0;        // the abort procedure answers true from its n-th call on; 0 never
  std::int16_t play_info = ps::kPlayDontDisplay;
  std::optional<Descriptor> descriptor;            // offered at start; none: a null descriptor handle
  void* owner_window = nullptr;                    // platformData's window, may be null
  std::optional<std::array<int, 3>> picked_color;  // the colour picker's answer; none: cancel
  int row_padding = 3;                             // bytes after each buffer row
  bool call_about = false;
  bool call_parameters = true;  // false: a repeat, which skips the parameters selector
  std::function<void(std::int32_t done, std::int32_t total)> on_progress;
  // Called on the module's thread at every delivery, after it was recorded and before the buffers
  // are filled: what a test waits for when it waits for the module to ask for an image.
  std::function<void(const AdvanceRequest& request)> on_advance;
};

// One delivery of buffers: what the module had asked for when advanceState ran, and before each
// continue selector.
struct AdvanceRequest {
  ps::Rect in{}, out{}, mask{};
  ps::Fixed input_rate = 0, mask_rate = 0;
  std::int16_t in_lo = 0, in_hi = 0, out_lo = 0, out_hi = 0;
};

struct HostReport {
  std::vector<std::int16_t> selectors;  // in the order called
  std::vector<std::int16_t> results;    // each selector's stored result
  std::vector<AdvanceRequest> requests;
  int allocations = 0;  // attempts, refused ones included
  int refused_allocations = 0;
  int live_buffers = 0;  // still held by the module at the end of the run
  int live_handles = 0;
  int live_blocks = 0;
  int open_tokens = 0;        // descriptor readers or writers never closed
  int unreleased_suites = 0;  // acquisitions without a release
  int bad_frees = 0;          // disposals of memory this host did not hand out
  int progress_calls = 0;
  int bad_progress = 0;  // done outside 0..total, or total <= 0
  int abort_calls = 0;
  // The start selector's time and the longest the host's thread went within it without a progress
  // or abort call, the time in its own advanceState and buffer suite not counted (from the call to
  // the first, between calls, from the last to the return), in ms, with the bar's position before.
  double start_ms = 0.0;
  double longest_silence_ms = 0.0;
  std::int32_t longest_silence_at = 0;
  struct Silence {
    double ms;
    std::int32_t at;    // the bar's position before it
    const char* ended;  // the call that ended it
  };
  std::vector<Silence> long_silences;  // every one above 250 ms, in order
  int wrong_type_gets = 0;
  int color_requests = 0;
  int display_calls = 0;
  int damaged_padding = 0;            // buffers whose row padding or guard was overwritten
  std::vector<std::string> problems;  // one line for each fault seen in the module's use

  int leaks() const { return live_buffers + live_handles + live_blocks + open_tokens + unreleased_suites; }
};

struct RunResult {
  std::int16_t status = 0;  // the first result other than 0, or 0
  std::int16_t failed_selector = -1;
  std::string error_text;           // what the module wrote into errorString
  std::string host_error;           // the document or options allow no run (status -50)
  HostImage output;                 // the document after the run; the input unless status 0
  bool descriptor_written = false;  // the module left a new descriptor
  Descriptor descriptor;            // that descriptor; also kept as options().descriptor
};

class HostSession {
 public:
  explicit HostSession(PluginModule& module, HostOptions options = {});
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  RunResult run(const Document& document);

  HostOptions& options() { return options_; }
  const HostReport& report() const { return report_; }
  std::intptr_t data() const { return data_; }  // the word the host keeps for the module

  struct State;  // the record, tables and buffers of a run (host_session.cpp)

 private:
  PluginModule& module_;
  HostOptions options_;
  HostReport report_;
  std::intptr_t data_ = 0;
  std::unique_ptr<State> state_;
};

// The message for a status a module may return ("out of memory", "cancelled", ...).
std::string status_text(std::int16_t status);

}  // namespace dvhost
