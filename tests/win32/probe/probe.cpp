// The probe filter module (see probe.h). It keeps to what a careful module does with a host:
// it nulls every suite pointer before acquiring, releases what it acquired, disposes of the
// descriptor it read, and stops at the first failure.
#include "tests/win32/probe/probe.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// A test fills g_config before a run and reads g_record after it. Both outlive a single call into
// the module, as does g_band, so a run spread over several selectors carries on where the last one
// stopped. Nothing in start clears g_record: bands_done, mask_sum and the first-band fields belong
// to one run only if probe_reset was called before it.
ProbeConfig g_config;
ProbeRecord g_record;
// One slot more than the eight configurable keys, so the list ends in 0 even when all eight are
// used.
ps::Code g_keys[9];

int g_band = 0;  // the next band to request

int sample_bytes(const ps::FilterRecord& r) { return r.depth == 16 ? 2 : r.depth == 32 ? 4 : 1; }
int hi_plane(const ps::FilterRecord& r) { return g_config.hi_plane < 0 ? r.planes - 1 : g_config.hi_plane; }

// Asks for band `band` of `bands` (rows in reduced coordinates), or for nothing past the last.
void request_band(ps::FilterRecord& r, int band) {
  // A rate of 0 or less counts as 1, which keeps the divisions below defined. They round down: 101
  // columns at rate 2 become 50.
  const int n = std::max(g_config.rate, 1);
  const int height = r.imageSize.v / n, width = r.imageSize.h / n;
  if (band >= g_config.bands) {
    // The empty rectangle is the end signal; the loop in start stops on an empty outRect.
    r.inRect = r.outRect = r.maskRect = {0, 0, 0, 0};
    return;
  }
  // Multiplying before dividing makes each band end where the next begins, with the remainder
  // spread out: height 10 in 3 bands gives rows 0-3, 3-6 and 6-10. Keep bands no larger than the
  // reduced height, since an empty band reads as the end of the run.
  const auto top = static_cast<std::int16_t>(height * band / g_config.bands);
  const auto bottom = static_cast<std::int16_t>(height * (band + 1) / g_config.bands);
  const auto o = static_cast<std::int16_t>(g_config.overhang);
  // The overhang widens every band on all four sides, so with an overhang of 1 neighbouring bands
  // share two rows.
  r.inRect = {static_cast<std::int16_t>(top - o), static_cast<std::int16_t>(-o),
              static_cast<std::int16_t>(bottom + o), static_cast<std::int16_t>(width + o)};
  // Input and output cover the same area and planes, which lets process_band use one row length
  // for both.
  r.outRect = r.inRect;
  r.maskRect = g_config.want_mask && r.haveMask ? r.inRect : ps::Rect{0, 0, 0, 0};
  r.inLoPlane = r.outLoPlane = static_cast<std::int16_t>(g_config.lo_plane);
  r.inHiPlane = r.outHiPlane = static_cast<std::int16_t>(hi_plane(r));
  // The rate is 16.16 fixed point: 2 becomes 0x20000.
  r.inputRate = r.maskRate = n << 16;
  r.inputPadding = g_config.input_padding;
  r.outputPadding = r.maskPadding = 0;
  r.autoMask = false;
}

// Draws the first 3 x 2 pixels of the input through the host into a memory bitmap.
void display(ps::FilterRecord& r) {
  ps::PixelMap map{};
  map.version = 1;
  map.bounds = {0, 0, 2, 3};
  map.imageMode = ps::kModeRGB;
  map.rowBytes = r.inRowBytes;
  // Samples are interleaved, so the step from one pixel to the next is the number of requested
  // planes, at one byte each.
  map.colBytes = r.inHiPlane - r.inLoPlane + 1;
  map.planeBytes = 1;
  map.baseAddr = r.inData;
  const ps::Rect32 area{0, 0, 2, 3};
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so row 0 comes first in memory. At 32 bits a
  // pixel the rows are 12 bytes with no padding, which the pixel offset below relies on.
  info.bmiHeader = {sizeof info.bmiHeader, 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  g_record.display_status = r.displayPixels(&map, &area, 0, 0, dc);
  // GDI may batch drawing calls; the bits are only dependable to read after a flush.
  GdiFlush();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const auto* pixel = static_cast<const std::uint8_t*>(bits) + (y * 3 + x) * 4;  // blue, green, red
      for (int c = 0; c < 3; ++c) g_record.displayed[y][x][c] = pixel[2 - c];
    }
  }
  // A bitmap can't be deleted while it is selected into a device context, so the old one goes back
  // first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  g_record.display_null_status = r.displayPixels(&map, &area, 0, 0, nullptr);
}

// Copies the delivered input to the output and looks at what came; false when cancelled.
bool process_band(ps::FilterRecord& r) {
  const int rows = r.outRect.bottom - r.outRect.top;
  // Bytes of samples in one output row, without padding: 10 columns of 3 planes at 16 bits give
  // 60.
  const std::size_t row =
      std::size_t(r.outRect.right - r.outRect.left) * (r.outHiPlane - r.outLoPlane + 1) * sample_bytes(r);
  // This has to run before the copy below, which overwrites the bytes the host left in the output.
  if (g_record.bands_done == 0) {
    g_record.first_in_rect = r.inRect;
    g_record.first_in_row_bytes = r.inRowBytes;
    g_record.first_out_row_bytes = r.outRowBytes;
    g_record.first_mask_row_bytes = r.maskRowBytes;
    const auto* out = static_cast<const std::uint8_t*>(r.outData);
    g_record.output_marker = out ? out[0] : 0;
    g_record.output_marked = out != nullptr;
    for (int y = 0; y < rows && out; ++y) {
      const std::uint8_t* line = out + std::size_t(y) * r.outRowBytes;
      // Only the sample bytes are compared with the first one; padding at the end of a row doesn't
      // count.
      g_record.output_marked &=
          std::all_of(line, line + row, [](std::uint8_t b) { return b == g_record.output_marker; });
    }
    if (r.inData) std::memcpy(g_record.first_input_row, r.inData, std::min<std::size_t>(row, 64));
  }
  // Rows are copied one by one because input and output may have different row strides.
  for (int y = 0; y < rows; ++y) {
    if (r.inData && r.outData) {
      std::memcpy(static_cast<std::uint8_t*>(r.outData) + std::size_t(y) * r.outRowBytes,
                  static_cast<const std::uint8_t*>(r.inData) + std::size_t(y) * r.inRowBytes, row);
    }
    if (r.maskData) {
      const auto* line = static_cast<const std::uint8_t*>(r.maskData) + std::size_t(y) * r.maskRowBytes;
      for (int x = 0; x < r.maskRect.right - r.maskRect.left; ++x) g_record.mask_sum += line[x];
    }
    // Done and total both use this band's row count, so the last row of the last band reports done
    // equal to total. With 3 bands of 4 rows, the second band reports 5 to 8 of 12.
    r.progressProc(g_record.bands_done * rows + y + 1, g_config.bands * rows);
    if (r.abortProc && r.abortProc()) {
      g_record.aborted = true;
      return false;
    }
  }
  if (g_config.display && g_record.bands_done == 0 && r.displayPixels && rows >= 2) display(r);
  if (g_config.overwrite_padding && r.outData && rows > 0) {
    // With 4 rows of 60 sample bytes set 64 apart, this is byte 3 * 64 + 60 = 252, the first after
    // the last sample.
    static_cast<std::uint8_t*>(r.outData)[std::size_t(rows - 1) * r.outRowBytes + row] = 0;
  }
  ++g_record.bands_done;
  return true;
}

void dispose_descriptor(ps::FilterRecord& r, ps::Handle handle) {
  if (!handle) return;
  if (r.handleProcs && !g_config.dispose_as_windows_memory) {
    r.handleProcs->Dispose(handle);
    return;
  }
  // A Windows handle: a block whose first word points to the data block.
  void* data = *reinterpret_cast<void**>(handle);
  // The data block goes first, because its address is stored in the head block.
  if (data) {
    HGLOBAL block = GlobalHandle(data);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  HGLOBAL head = GlobalHandle(handle);
  GlobalUnlock(head);
  GlobalFree(head);
}

void read_descriptor(ps::FilterRecord& r) {
  ps::DescriptorParameters* params = r.descriptorParameters;
  if (!params || !params->readProcs) return;
  std::copy(std::begin(g_config.keys), std::end(g_config.keys), g_keys);
  g_keys[8] = 0;
  ps::Token token = params->readProcs->Open(params->descriptor, g_keys);
  g_record.descriptor_token = token != nullptr;
  if (token) {
    ps::Code key, type;
    std::int32_t flags;
    // The bound keeps the index inside the 16-entry record arrays. A key of another type than the
    // three below leaves only its code and type.
    for (int i = 0; params->readProcs->GetKey(token, &key, &type, &flags) && i < 16; ++i) {
      g_record.delivered[i] = key;
      g_record.delivered_types[i] = type;
      g_record.keys_delivered = i + 1;
      if (g_config.wrong_getter && i == 0) {
        g_record.wrong_getter_status = params->readProcs->GetFloat(token, &g_record.numbers[i]);
      } else if (type == ps::kTypeInteger) {
        params->readProcs->GetInteger(token, &g_record.integers[i]);
      } else if (type == ps::kTypeFloat) {
        params->readProcs->GetFloat(token, &g_record.numbers[i]);
      } else if (type == ps::kTypeBoolean) {
        ps::Bool8 value = 0;
        params->readProcs->GetBoolean(token, &value);
        g_record.booleans[i] = value != 0;
      }
    }
    params->readProcs->Close(token);
  }
  // Taken after Close, so a test can see what the host did to the key array while reading.
  std::copy(g_keys, g_keys + 8, g_record.key_array_after);
  // Runs even when Open gave no token. Clearing the pointer afterwards keeps the freed handle from
  // being left in the host's record.
  dispose_descriptor(r, params->descriptor);
  params->descriptor = nullptr;
}

void write_descriptor(ps::FilterRecord& r) {
  ps::DescriptorParameters* params = r.descriptorParameters;
  if (!params || !params->writeProcs || g_config.write_count == 0) return;
  ps::Token token = params->writeProcs->Open();
  if (!token) return;
  // write_count must not exceed the 8 entries of writes; it isn't clamped here.
  for (int i = 0; i < g_config.write_count; ++i) {
    const ProbeWrite& w = g_config.writes[i];
    if (w.type == ps::kTypeInteger) params->writeProcs->PutInteger(token, w.key, w.integer);
    if (w.type == ps::kTypeFloat) params->writeProcs->PutFloat(token, w.key, &w.number);
    if (w.type == ps::kTypeBoolean) params->writeProcs->PutBoolean(token, w.key, w.boolean);
  }
  ps::Handle written = nullptr;
  params->writeProcs->Close(token, &written);
  // The new handle is left in the record for the host and is not disposed of here. start reads
  // before it writes, because read_descriptor disposes of whatever handle is in this field.
  params->descriptor = written;
}

// Takes and gives back buffers and handles; false when the host refused memory.
bool use_memory(ps::FilterRecord& r, const ps::BufferSuite* buffers) {
  void* held[16] = {};
  bool ok = true;
  for (int i = 0; i < g_config.buffers && i < 16 && buffers; ++i) {
    std::uint32_t size = 100;
    held[i] = buffers->New(&size, 50);
    if (!held[i]) {
      ok = false;
      break;
    }
    g_record.buffers_fresh |=
        std::any_of(static_cast<std::uint8_t*>(held[i]), static_cast<std::uint8_t*>(held[i]) + 50,
                    [](std::uint8_t b) { return b != 0; });
  }
  // The last leak_buffers entries stay held: 5 buffers with 2 leaked disposes of indexes 0 to 2.
  // After a refused request the remaining slots are null and are skipped.
  for (int i = 0; i < g_config.buffers - g_config.leak_buffers && i < 16 && buffers; ++i) {
    if (held[i]) buffers->Dispose(&held[i]);
  }
  // The handles are dropped at once and only success is noted. One refusal makes the result false,
  // but the loop goes on.
  for (int i = 0; i < g_config.leak_handles && r.handleProcs; ++i) ok &= r.handleProcs->New(10) != nullptr;
  return ok;
}

std::int16_t start(ps::FilterRecord& r) {
  g_record.has_basic = r.sSPBasic != nullptr;
  g_record.has_handle_procs = r.handleProcs != nullptr;
  g_record.has_descriptor_parameters = r.descriptorParameters != nullptr;
  g_record.has_read_procs = r.descriptorParameters && r.descriptorParameters->readProcs;
  g_record.has_write_procs = r.descriptorParameters && r.descriptorParameters->writeProcs;
  g_record.play_info = r.descriptorParameters ? r.descriptorParameters->playInfo : -1;
  g_record.has_color_services = r.colorServices != nullptr;
  g_record.has_advance_state = r.advanceState != nullptr;
  g_record.has_progress = r.progressProc != nullptr;
  g_record.has_error_string = r.errorString != nullptr;
  g_record.image_mode = r.imageMode;
  g_record.planes = r.planes;
  g_record.filter_case = r.filterCase;
  g_record.in_layer_planes = r.inLayerPlanes;
  g_record.in_transparency = r.inTransparencyMask;
  g_record.in_non_layer_planes = r.inNonLayerPlanes;
  g_record.depth = r.depth;
  g_record.image_size = r.imageSize;
  g_record.have_mask = r.haveMask;
  // Must be noted before request_band asks for a mask.
  g_record.mask_null_before_request = r.maskData == nullptr && r.maskRowBytes == 0;

  // Fails before any suite is acquired, so there is nothing to release on this path.
  if (g_config.start_status) {
    if (r.errorString && g_config.error_text[0]) {
      const std::size_t length = std::strlen(g_config.error_text);
      // errorString is a length byte followed by the characters, with no terminating zero.
      r.errorString[0] = static_cast<std::uint8_t>(length);
      std::memcpy(r.errorString + 1, g_config.error_text, length);
    }
    return g_config.start_status;
  }
  if (!r.advanceState || !r.progressProc) return ps::kHostLacksService;

  const ps::BufferSuite* buffers = nullptr;
  const ps::HandleSuite* handles = nullptr;
  if (r.sSPBasic) {
    const void* suite = nullptr;
    if (r.sSPBasic->AcquireSuite(ps::kBufferSuiteName, ps::kBufferSuiteVersion, &suite) == 0) {
      buffers = static_cast<const ps::BufferSuite*>(suite);
    }
    // Cleared again so that the buffer suite's pointer can't pass for the handle suite.
    suite = nullptr;
    if (r.sSPBasic->AcquireSuite(ps::kHandleSuiteName, ps::kHandleSuiteVersion, &suite) == 0) {
      handles = static_cast<const ps::HandleSuite*>(suite);
    }
  }
  g_record.has_buffer_suite = buffers != nullptr;
  g_record.has_handle_suite = handles != nullptr;
  const bool memory = use_memory(r, buffers);
  // The release comes before the out-of-memory return, so each acquired suite is given back on
  // both paths.
  if (buffers) r.sSPBasic->ReleaseSuite(ps::kBufferSuiteName, ps::kBufferSuiteVersion);
  if (handles) r.sSPBasic->ReleaseSuite(ps::kHandleSuiteName, ps::kHandleSuiteVersion);
  if (!memory) return ps::kOutOfMemory;

  read_descriptor(r);
  write_descriptor(r);
  if (g_config.ask_color && r.colorServices) {
    ps::ColorServicesInfo info{};
    info.infoSize = sizeof info;
    info.selector = ps::kChooseColor;
    info.sourceSpace = ps::kSpaceRGB;
    info.resultSpace = ps::kSpaceRGB;
    info.colorComponents[0] = 10;
    g_record.color_status = r.colorServices(&info);
    std::copy(info.colorComponents, info.colorComponents + 3, g_record.color);
  }
  if (g_config.bad_progress) r.progressProc(5, 3);

  g_band = 0;
  request_band(r, g_band++);
  if (g_config.use_continue) return ps::kNoErr;  // the host delivers and sends continue
  for (;;) {
    // Delivers the band requested just before. The empty request after the last band goes through
    // here too, so 2 bands take 3 calls.
    const ps::Err16 status = r.advanceState();
    if (status != ps::kNoErr) {
      if (!g_record.advance_status) g_record.advance_status = status;
      return status;
    }
    if (r.outRect.bottom <= r.outRect.top) return ps::kNoErr;
    if (!process_band(r)) return ps::kUserCanceled;
    request_band(r, g_band++);
  }
}

std::int16_t continue_band(ps::FilterRecord& r) {
  if (!process_band(r)) {
    // A cancelled band leaves nothing requested, as after the last band.
    r.inRect = r.outRect = r.maskRect = {0, 0, 0, 0};
    return ps::kUserCanceled;
  }
  request_band(r, g_band++);
  return ps::kNoErr;
}

}  // namespace

extern "C" __declspec(dllexport) ProbeConfig* PS_CALL probe_config() { return &g_config; }
extern "C" __declspec(dllexport) ProbeRecord* PS_CALL probe_record() { return &g_record; }
extern "C" __declspec(dllexport) void PS_CALL probe_reset() {
  g_config = ProbeConfig{};
  g_record = ProbeRecord{};
}

extern "C" {
// C linkage outside the unnamed namespace gives the plain symbol name that the assembly in
// ENTRYPOINT refers to.
std::uintptr_t g_entry_stack;  // set by ENTRYPOINT
}

extern "C" void PS_CALL entry_body(std::int16_t selector, void* block, std::intptr_t* data,
                                   std::int16_t* result) {
  g_record.entry_stack = g_entry_stack % 16;
  // Past kProbeMost selectors the count stays put and later ones are not stored.
  if (g_record.selector_count < kProbeMost) g_record.selectors[g_record.selector_count++] = selector;
  // The first selector starts the flag and later ones can only clear it: result words of 5, 0, 7
  // on entry give true, false, false.
  g_record.result_preset_nonzero =
      (g_record.selector_count == 1 || g_record.result_preset_nonzero) && *result != 0;
  ++*data;
  std::int16_t status = ps::kNoErr;
  auto& r = *static_cast<ps::FilterRecord*>(block);
  switch (selector) {
    case ps::kSelectorAbout:
      // The about selector passes an AboutRecord, so the block is cast anew and r is not used
      // here.
      g_record.has_basic = static_cast<ps::AboutRecord*>(block)->sSPBasic != nullptr;
      break;
    case ps::kSelectorParameters:
      g_record.size_at_parameters = r.imageSize;
      break;
    case ps::kSelectorPrepare:
      r.bufferSpace = r.maxSpace = 0;
      break;
    case ps::kSelectorStart:
      status = start(r);
      break;
    case ps::kSelectorContinue:
      status = continue_band(r);
      break;
    case ps::kSelectorFinish:
      break;
    default:
      status = -1;
  }
  if (selector != g_config.no_result_selector) *result = status;
}

// The export notes the stack pointer as the host left it (before any realignment of a prologue)
// and goes on to entry_body with the same arguments.
extern "C" __declspec(dllexport) __attribute__((naked)) void PS_CALL
    ENTRYPOINT(std::int16_t, void*, std::intptr_t*, std::int16_t*) {
  // A jump, unlike a call, pushes no return address, so entry_body finds the arguments where the
  // host put them and returns straight to the host. The two parameter lists and calling
  // conventions must therefore stay the same.
  asm("movl %esp, _g_entry_stack\n\t"
      "jmp _entry_body");
}
