// The probe: a tiny filter module for testing the host. It copies its input to its output, band
// by band, and records what it saw of the host; a test sets what it does through probe_config()
// and reads what it saw through probe_record() (both exported, found with GetProcAddress).
#pragma once

#include <cstdint>

#include "hostsvc/filter_api.h"

struct ProbeWrite {
  ps::Code key;
  ps::Code type;  // long, doub or bool
  std::int32_t integer;
  double number;
  bool boolean;
};

struct ProbeConfig {
  int rate = 1;               // inputRate and maskRate, whole
  int bands = 1;              // the image goes in this many bands of rows
  bool use_continue = false;  // one band per continue selector; else all in start by advanceState
  bool want_mask = false;
  int lo_plane = 0;
  int hi_plane = -1;  // -1: the last plane
  int overhang = 0;   // the input rectangle reaches this far outside the image on every side
  std::int16_t input_padding = 255;
  int buffers = 0;                         // buffers taken from the buffer suite in start
  int leak_buffers = 0;                    // of those, left undisposed
  int leak_handles = 0;                    // handles made and left
  bool dispose_as_windows_memory = false;  // the read descriptor, as modules without handle procs do
  ps::Code keys[8] = {ps::MakeCode("RADI"), ps::MakeCode("IRFA"), ps::MakeCode("DEIN"), 0};
  bool wrong_getter = false;  // reads the first key with the float getter whatever its type
  ProbeWrite writes[8] = {};
  int write_count = 0;
  std::int16_t start_status = 0;  // start fails with this at once
  char error_text[64] = "";       // put into errorString when start fails
  bool bad_progress = false;      // reports done above total once
  bool ask_color = false;
  std::int16_t no_result_selector = -1;  // this selector leaves the result word alone
  bool overwrite_padding = false;        // writes one byte past the last output row's samples
  bool display = false;                  // draws the first 3 x 2 input pixels (8-bit RGB) with displayPixels
};

constexpr int kProbeMost = 64;

struct ProbeRecord {
  std::int16_t selectors[kProbeMost];
  int selector_count;
  bool result_preset_nonzero;  // the result word was not 0 on entry to every selector
  std::uintptr_t entry_stack;  // the stack pointer on entry to the last selector, modulo 16
  // Seen at the parameters selector.
  ps::Point size_at_parameters;
  // Seen at start.
  bool has_basic, has_buffer_suite, has_handle_suite, has_handle_procs, has_descriptor_parameters,
      has_read_procs, has_write_procs, has_color_services, has_advance_state, has_progress, has_error_string;
  std::int16_t play_info;
  std::int16_t image_mode, planes, filter_case, in_layer_planes, in_transparency, in_non_layer_planes;
  std::int32_t depth;
  ps::Point image_size;
  bool have_mask;
  bool mask_null_before_request;
  bool buffers_fresh;           // buffer-suite memory was not zeroed
  std::int16_t advance_status;  // the first non-zero advanceState result, or 0
  ps::Rect first_in_rect;
  std::int32_t first_in_row_bytes;
  std::int32_t first_out_row_bytes;
  std::int32_t first_mask_row_bytes;
  bool output_marked;  // every output sample held the same byte when delivered
  std::uint8_t output_marker;
  std::uint8_t first_input_row[64];  // the first bytes of the first input row (overhang tests)
  std::int64_t mask_sum;             // all mask bytes delivered
  int bands_done;
  // Descriptor.
  bool descriptor_token;  // open gave a token
  int keys_delivered;
  ps::Code delivered[16];
  ps::Code delivered_types[16];
  std::int32_t integers[16];
  double numbers[16];
  bool booleans[16];
  ps::Code key_array_after[8];
  std::int16_t wrong_getter_status;
  std::int16_t color_status;
  std::int16_t color[3];
  bool aborted;
  std::int16_t display_status;       // drawing into a 3 x 2 memory bitmap
  std::int16_t display_null_status;  // the same with no device context
  std::uint8_t displayed[2][3][3];   // what the bitmap then held, RGB
};

extern "C" {
using ProbeConfigProc = ProbeConfig*(PS_CALL*)();
using ProbeRecordProc = ProbeRecord*(PS_CALL*)();
using ProbeResetProc = void(PS_CALL*)();
}
