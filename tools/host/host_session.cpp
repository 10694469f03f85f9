/*
 * Drives a filter module through its selectors over one document and plays the host it calls back
 * into. run copies the document into State, builds the record and calls the entry point; the
 * module's calls return through the procedure tables, which find the session by the global
 * g_state. State::deliver trades the rectangles in the record for marked buffers, and store_output
 * moves output into the result before a buffer is replaced. Memory, handles, tokens and suites are
 * entered in State's maps when handed out, so that run can count and free what remains. One
 * session runs at a time.
 */
#include "tools/host/host_session.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace dvhost {
namespace {

// Marker bytes behind each block and delivery buffer. release and check_padding compare them with
// kPaddingMarker to notice a write past the end. Handles carry no such guard.
constexpr std::size_t kGuardBytes = 16;
// 1 GiB for a single request. The limit also keeps the 48 bytes that allocate adds to a size from
// wrapping a 32-bit size_t, and lets handle sizes stay in a signed 32-bit field.
constexpr std::uint32_t kLargestBlock = 1u << 30;
// 256 MiB, announced to the module in the record and by buffer_space. It is a statement and no
// quota: allocate does not subtract from it. The value has to fit the signed 32-bit space fields
// of the record.
constexpr std::uint32_t kOfferedSpace = 256u << 20;
// 1048576 continue calls, after which run gives up on a module that keeps asking for rectangles,
// so that a run ends.
constexpr int kMostContinues = 1 << 20;
// A wait for the module's next call longer than a host's progress would show (HostReport).
constexpr double kLongSilenceMs = 250.0;

// An inverted rectangle counts as empty too. fill relies on this check by its callers: it divides
// by the number of rows.
bool empty_rect(const ps::Rect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }
bool same_rect(const ps::Rect& a, const ps::Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// n for a rate of n.0 (16.16) with n >= 1; 0 for a fractional or smaller rate.
int whole_rate(ps::Fixed rate) {
  // At 16.16, 2.0 is 131072 and gives 2, while 1.5 is 98304, leaves a remainder and gives 0.
  // Callers treat 0 as a refused rate, which also keeps reduce from dividing by it.
  if (rate < ps::kFixedOne || rate % ps::kFixedOne != 0) return 0;
  return rate / ps::kFixedOne;
}

// The image reduced n times by averaging each n x n block; (width / n) x (height / n).
HostImage reduce(const HostImage& image, int n) {
  // Integer division drops the pixels that fill no whole block: 7 columns reduced by 2 give 3, and
  // column 6 enters no average. Channels are averaged apart from each other, so transparency does
  // not weight the colors. set_sample rounds the mean for integer depths.
  HostImage reduced = make_image(image.width / n, image.height / n, image.channels, image.bits);
  for (int y = 0; y < reduced.height; ++y) {
    for (int x = 0; x < reduced.width; ++x) {
      for (int c = 0; c < image.channels; ++c) {
        double sum = 0;
        for (int dy = 0; dy < n; ++dy) {
          for (int dx = 0; dx < n; ++dx) sum += image.sample(x * n + dx, y * n + dy, c);
        }
        reduced.set_sample(x, y, c, sum / (n * n));
      }
    }
  }
  return reduced;
}

// A padding value 0..255 in the sample range of `bits`.
double padding_sample(int value, int bits) {
  // 128 becomes 16448.25 at 16 bits, which store_sample rounds to 16448, and about 0.502 as a
  // float.
  if (bits == 8) return value;
  if (bits == 16) return value * 32768.0 / 255.0;
  return value / 255.0;
}

// Calls the entry point with the stack pointer 8 bytes off a 16-byte boundary inside the callee,
// as hosts that keep only 4-byte alignment do.
struct EntryCall {
  // The assembly below reads these fields by their offsets 0, 4, 8, 12 and 16, so their order and
  // 4-byte sizes are fixed in a 32-bit build. That is why the selector is held in 32 bits here.
  EntryPoint entry;
  std::int32_t selector;
  void* record;
  std::intptr_t* data;
  std::int16_t* result;
};

void call_entry(EntryCall& call) {
#if defined(__i386__)
  EntryCall* pointer = &call;
  // With the stack aligned to 0x1000, the 4 bytes subtracted give 0xffc, the four arguments 0xfec
  // and the return address 0xfe8, which is 8 modulo 16. Arguments are pushed last to first. The
  // stack pointer comes back from ebp, so it does not matter whether the callee removed its
  // arguments. eax is an in-out operand because the call overwrites it.
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%ebp\n\t"
      "andl $-16, %%esp\n\t"
      "subl $4, %%esp\n\t"
      "pushl 16(%%eax)\n\t"
      "pushl 12(%%eax)\n\t"
      "pushl 8(%%eax)\n\t"
      "pushl 4(%%eax)\n\t"
      "calll *(%%eax)\n\t"
      "movl %%ebp, %%esp\n\t"
      "popl %%ebp\n\t"
      : "+a"(pointer)
      :
      : "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#else
  // Other targets make a plain call, with the stack alignment the compiler gives it.
  call.entry(static_cast<std::int16_t>(call.selector), call.record, call.data, call.result);
#endif
}

// A block of memory handed to the module: misaligned on purpose (8 modulo 16), filled with
// kFreshMemoryMarker, followed by a guard of kPaddingMarker.
struct Allocation {
  // What malloc returned and free needs. The maps are keyed by the shifted address the module
  // sees, which differs from this one.
  void* raw = nullptr;
  std::size_t size = 0;
};

// A handle as Windows hosts make them: the handle points to a locked global block whose first
// word points to a second locked global block with the data, so a module that disposes of it as
// Windows memory frees both.
struct HandleHead {
  // Must stay the first field: the module dereferences the handle itself to reach the data, so a
  // resize has to update it here.
  void* data;
  std::int32_t size;
  // Counts the module's own lock calls. The global blocks stay locked whatever it says, so it
  // serves just to answer handle_set_lock about the earlier state.
  std::int32_t locked;
};

// The virtual destructor makes the type polymorphic, which the dynamic_cast in token_of needs, and
// lets run delete leftover tokens through the base pointer.
struct Token {
  virtual ~Token() = default;
};
struct ReadToken : Token {
  // The token's own decoded copy, so reading goes on even if the module disposes of the descriptor
  // handle while the token is open.
  Descriptor items;
  std::size_t next = 0;
  // Points into items, which therefore must not change once reading has begun. Null before the
  // first key and again after the last, which current_item reports as a get without a key.
  const DescriptorItem* current = nullptr;
  // The module's own zero-terminated array, or null. read_key writes into it, so it has to live as
  // long as the token is read.
  ps::Code* keys = nullptr;
};
struct WriteToken : Token {
  // Items gather here in the order they are put; nothing is encoded until write_close.
  Descriptor items;
};

// One buffer the host delivered through the record.
struct Delivery {
  // The rectangle and planes of the last request are kept even when it was empty and no buffer
  // exists. deliver compares the record with them to see whether anything changed, and live tells
  // whether there are bytes behind them.
  ps::Rect rect{};
  int lo = 0;
  int hi = -1;
  bool live = false;  // a non-empty rectangle was delivered
  std::vector<std::uint8_t> storage;
  // Points one byte into storage, so a copied Delivery would still point into the original's
  // bytes. Resetting the whole struct drops both together.
  std::uint8_t* data = nullptr;
  std::int32_t row_bytes = 0;
  std::size_t payload = 0;  // bytes of samples in a row
  int rows = 0;
};

}  // namespace

struct HostSession::State {
  // options and report are references to the session's members, so run's reset of report_ and a
  // descriptor it carries over are seen here without copying.
  explicit State(HostSession& owner) : session(owner), options(owner.options_), report(owner.report_) {}

  HostSession& session;
  HostOptions& options;
  HostReport& report;
  // Recursive because locked functions call each other: allocate holds it while admit_allocation
  // takes it again, release while problem does, and run holds it through the whole cleanup.
  std::recursive_mutex mutex;  // memory and report: the buffer suite is called from workers

  ps::FilterRecord record{};
  ps::AboutRecord about{};
  ps::PlatformData platform{};
  ps::DescriptorParameters descriptor_parameters{};
  // A length byte followed by up to 255 characters. build_record clears it, so a zero first byte
  // after the run means that the module left no text.
  std::uint8_t error_string[256] = {};

  HostImage source;  // the planes the layer fields describe, at full size
  HostImage mask;
  HostImage result;
  // Set when layer fields were asked for a document without transparency. source and result then
  // hold an added opaque plane, which final_image strips again.
  bool synthetic_alpha = false;
  // Keyed by the whole-number rate. They belong to one document, so take_document empties them.
  std::map<int, HostImage> reduced_sources, reduced_masks;
  Delivery input, output, mask_delivery;
  bool filtering = false;  // inside start or continue: advanceState may run

  // Two maps, so that a block given to the buffer suite's dispose, or a buffer to the basic
  // suite's free, is reported as unknown instead of being freed.
  std::map<void*, Allocation> buffers, blocks;
  // From the handle to the global block of its head. The data block is not stored, as GlobalHandle
  // finds it from the data pointer.
  std::map<ps::Handle, HGLOBAL> handles;
  std::map<void*, Token*> tokens;
  // Acquires minus releases by suite name; a count above zero at the end of a run is an unreleased
  // suite.
  std::map<std::string, int> suites;
  ps::Handle offered_descriptor = nullptr;
  ps::Handle written_descriptor = nullptr;  // the last handle the writer's close made
  ps::Handle kept_parameters = nullptr;     // the module's own block, kept from run to run

  // The host's clock in ms, and the time of the module's last call of the progress or abort
  // procedure or the end of the last delivery, within the start selector (negative outside it):
  // all run on the host's thread (HostReport::longest_silence_ms).
  static double now_ms() {
    LARGE_INTEGER ticks, frequency;
    QueryPerformanceCounter(&ticks);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(ticks.QuadPart) / double(frequency.QuadPart);
  }
  // Taken when State is constructed, so the session should be created on the thread that calls
  // run. Otherwise the module's calls there would look like calls from a worker and HostsOwnTime
  // would leave the clock alone.
  const DWORD host_thread = GetCurrentThreadId();
  double last_answer_ms = -1.0;
  std::int32_t last_done = 0;  // the bar's last position
  // Moves the start of the silence without recording one, so that the host's own work is not
  // charged to the module.
  void restart_silence() {
    if (last_answer_ms >= 0.0) last_answer_ms = now_ms();
  }
  bool on_host_thread() const { return GetCurrentThreadId() == host_thread; }
  // Ends one silence and starts the next. With the last answer at 100 ms and this one at 400 ms
  // the silence is 300 ms: it is a candidate for the longest and, above 250 ms, gets an entry of
  // its own with the bar's position and the call that ended it. A negative last_answer_ms switches
  // the measuring off.
  void note_answer(const char* what) {
    if (last_answer_ms < 0.0) return;
    const double now = now_ms();
    if (now - last_answer_ms > report.longest_silence_ms) {
      report.longest_silence_ms = now - last_answer_ms;
      report.longest_silence_at = last_done;
    }
    if (now - last_answer_ms > kLongSilenceMs)
      report.long_silences.push_back({now - last_answer_ms, last_done, what});
    last_answer_ms = now;
  }

  // Takes the lock itself, so it can be called with or without the mutex held.
  void problem(std::string text) {
    std::lock_guard lock(mutex);
    report.problems.push_back(std::move(text));
  }

  // --- memory ---------------------------------------------------------------------------------

  bool admit_allocation() {
    // Buffers, blocks, handles the module asks for and handle growth share this one count. It
    // rises before the comparison, so a refuse_allocation of 3 refuses the third request and lets
    // the fourth through again; 0 matches no request.
    std::lock_guard lock(mutex);
    ++report.allocations;
    if (report.allocations != options.refuse_allocation) return true;
    ++report.refused_allocations;
    return false;
  }

  void* allocate(std::map<void*, Allocation>& map, std::size_t size) {
    std::lock_guard lock(mutex);
    // The request is counted before its size is looked at, so an oversized one still moves the
    // count on.
    if (!admit_allocation() || size > kLargestBlock) return nullptr;
    void* raw = std::malloc(size + 32 + kGuardBytes);
    if (!raw) return nullptr;
    // Rounds up to 16 and adds 8: a raw address of 0x1008 gives 0x1018. The shift is 23 bytes at
    // most, within the 32 added to the size, so the guard behind the block still fits.
    auto* user =
        reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(raw) + 15) & ~std::uintptr_t(15)) +
        8;
    // A recognizable fill in place of zeros, so a module that reads memory before writing it does
    // not get by on luck.
    std::memset(user, kFreshMemoryMarker, size);
    std::memset(user + size, kPaddingMarker, kGuardBytes);
    map[user] = {raw, size};
    return user;
  }

  void release(std::map<void*, Allocation>& map, void* block, const char* what) {
    std::lock_guard lock(mutex);
    const auto found = map.find(block);
    // An unknown address is reported and left alone, since passing it to free could corrupt the
    // heap. A second disposal of the same block ends here as well, because the first one erased
    // the entry, unless the address has been handed out anew.
    if (found == map.end()) {
      ++report.bad_frees;
      problem(std::string("disposal of a ") + what + " this host did not hand out");
      return;
    }
    // The guard begins right after the size the module asked for, so even a single byte written
    // too far shows. The damage is reported and the block is freed all the same.
    const auto* guard = static_cast<const std::uint8_t*>(block) + found->second.size;
    if (std::any_of(guard, guard + kGuardBytes, [](std::uint8_t b) { return b != kPaddingMarker; })) {
      problem(std::string("a ") + what + " of " + std::to_string(found->second.size) +
              " bytes was written past its end");
    }
    std::free(found->second.raw);
    map.erase(found);
  }

  // 0 for an address that is not in the map, with no problem reported; reallocate_block leans on
  // this to copy nothing from an unknown block.
  std::size_t block_size(std::map<void*, Allocation>& map, void* block) {
    std::lock_guard lock(mutex);
    const auto found = map.find(block);
    return found == map.end() ? 0 : found->second.size;
  }

  ps::Handle new_handle(std::int32_t size, bool counted) {
    std::lock_guard lock(mutex);
    // counted is false for the host's own descriptor handles, so they do not shift which of the
    // module's requests refuse_allocation hits. The size is tested first here, so a request out of
    // range is not counted.
    if (size < 0 || std::uint32_t(size) > kLargestBlock || (counted && !admit_allocation())) return nullptr;
    HGLOBAL head = GlobalAlloc(GMEM_MOVEABLE, sizeof(HandleHead));
    // At least one byte, since a movable global block of size 0 is created discarded and cannot be
    // locked. The head still records the size asked for.
    HGLOBAL body = GlobalAlloc(GMEM_MOVEABLE, std::max<std::int32_t>(size, 1));
    if (!head || !body) {
      if (head) GlobalFree(head);
      if (body) GlobalFree(body);
      return nullptr;
    }
    // The locked address of the head becomes the handle. The block is not unlocked until disposal,
    // as Windows could otherwise move it and leave the handle pointing nowhere.
    auto* h = static_cast<HandleHead*>(GlobalLock(head));
    h->data = GlobalLock(body);
    h->size = size;
    h->locked = 0;
    std::memset(h->data, kFreshMemoryMarker, std::size_t(size));
    const auto handle = reinterpret_cast<ps::Handle>(h);
    handles[handle] = head;
    return handle;
  }

  HandleHead* head_of(ps::Handle handle) {
    std::lock_guard lock(mutex);
    // A null handle yields null without a report, while an unknown one is recorded as a problem.
    // The map is searched before the handle is dereferenced, so a stray pointer is not followed.
    if (!handle) return nullptr;
    if (!handles.count(handle)) {
      problem("use of a handle this host did not hand out");
      return nullptr;
    }
    return reinterpret_cast<HandleHead*>(handle);
  }

  void dispose_handle(ps::Handle handle) {
    std::lock_guard lock(mutex);
    if (!handle) return;
    const auto found = handles.find(handle);
    if (found == handles.end()) {
      ++report.bad_frees;
      problem("disposal of a handle this host did not hand out");
      return;
    }
    auto* h = reinterpret_cast<HandleHead*>(handle);
    // The data block must be found and freed first, because its address is stored in the head.
    HGLOBAL body = GlobalHandle(h->data);
    GlobalUnlock(body);
    GlobalFree(body);
    GlobalUnlock(found->second);
    GlobalFree(found->second);
    handles.erase(found);
  }

  ps::Err16 resize_handle(ps::Handle handle, std::int32_t size) {
    std::lock_guard lock(mutex);
    HandleHead* h = head_of(handle);
    if (!h || size < 0) return ps::kBadParameters;
    // Growth counts as an allocation and can be refused; shrinking does not.
    if (size > h->size && (std::uint32_t(size) > kLargestBlock || !admit_allocation()))
      return ps::kOutOfMemory;
    HGLOBAL body = GlobalHandle(h->data);
    // Unlocked for the call so that Windows may move the block. The handle stays the same, but its
    // data pointer can change, so a module has to read it again after a resize.
    GlobalUnlock(body);
    HGLOBAL resized = GlobalReAlloc(body, std::max<std::int32_t>(size, 1), GMEM_MOVEABLE);
    if (!resized) {
      // A failed reallocation leaves the old block valid, so it is locked again and the handle
      // goes on with its old size and contents.
      h->data = GlobalLock(body);
      return ps::kOutOfMemory;
    }
    h->data = GlobalLock(resized);
    // Marks just the added bytes: from 10 to 16 these are bytes 10 to 15. h->size is updated
    // afterwards because this step needs the old value.
    if (size > h->size)
      std::memset(static_cast<std::uint8_t*>(h->data) + h->size, kFreshMemoryMarker, size - h->size);
    h->size = size;
    return ps::kNoErr;
  }

  // A handle the module disposed of as Windows memory is gone from the global heap.
  void forget_handles_freed_by_windows() {
    // erase returns the following entry, so the loop advances exactly once either way. run calls
    // this before it looks at the handles, as a head Windows has freed must not be dereferenced or
    // counted as a leak.
    for (auto it = handles.begin(); it != handles.end();) {
      it = GlobalFlags(it->second) == GMEM_INVALID_HANDLE ? handles.erase(it) : std::next(it);
    }
  }

  ps::Handle descriptor_handle(const Descriptor& descriptor) {
    // Encodes first, so the handle has exactly the size decode_descriptor is given later. Returns
    // null when the handle cannot be made.
    const std::vector<std::uint8_t> bytes = encode_descriptor(descriptor);
    ps::Handle handle = new_handle(static_cast<std::int32_t>(bytes.size()), false);
    if (handle) std::memcpy(reinterpret_cast<HandleHead*>(handle)->data, bytes.data(), bytes.size());
    return handle;
  }

  template <class T>
  T* token_of(ps::Token token) {
    // The token is looked up before the cast, so just live objects are touched. A write token
    // given to a reader procedure fails the cast and is reported like an unknown one.
    const auto found = tokens.find(token);
    T* typed = found == tokens.end() ? nullptr : dynamic_cast<T*>(found->second);
    if (!typed) problem("use of a descriptor token this host did not hand out");
    return typed;
  }

  // --- the document and the record -------------------------------------------------------------

  std::string take_document(const Document& document) {
    // Returns an empty text on success and the reason for a refusal otherwise. The checks come
    // before the record and the result are replaced.
    const HostImage& image = document.image;
    // The data size must match the extents exactly, since sample_address does no bounds checking
    // of its own.
    if (image.empty() || image.channels > 4 || (image.bits != 8 && image.bits != 16 && image.bits != 32) ||
        image.data.size() != image_bytes(image.width, image.height, image.channels, image.bits)) {
      return "the document is no gray or RGB image of 8, 16 or 32 bits";
    }
    if (image.width > kLargestSide || image.height > kLargestSide) {
      return "the document is larger than " + std::to_string(kLargestSide) + " pixels";
    }
    if (!document.mask.empty() &&
        (document.mask.width != image.width || document.mask.height != image.height ||
         document.mask.channels != 1 || document.mask.bits != 8)) {
      return "the selection is no 8-bit gray image of the document's size";
    }
    // kAuto is settled by the image: with transparency it becomes kLayer, without it kFlat. A
    // document that is explicitly flat yet has transparency is refused.
    LayerFields layers = document.layers;
    if (layers == LayerFields::kAuto) layers = image.has_alpha() ? LayerFields::kLayer : LayerFields::kFlat;
    if (layers == LayerFields::kFlat && image.has_alpha()) return "a flat document has no transparency";
    synthetic_alpha = layers == LayerFields::kLayer && !image.has_alpha();
    source = image;
    if (synthetic_alpha) {
      // The added plane comes last, where transparency belongs, and is set to full intensity. An
      // 8-bit RGB pixel 10, 20, 30 becomes 10, 20, 30, 255.
      source = make_image(image.width, image.height, image.channels + 1, image.bits);
      for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
          for (int c = 0; c < image.channels; ++c) {
            std::memcpy(source.sample_address(x, y, c), image.sample_address(x, y, c), image.sample_bytes());
          }
          source.set_sample(x, y, image.channels, source.max_value());
        }
      }
    }
    // 0 asks for all channels of source, the added transparency included. Asking for 3 planes of
    // an RGBA layer hides the transparency from the module, which the filter case below reflects.
    const int planes = document.planes ? document.planes : source.channels;
    if (planes < 1 || planes > source.channels) return "the document has fewer planes than asked for";
    mask = document.mask;
    // Starts as a copy of the source, so areas the module does not output keep their pixels.
    result = source;
    reduced_sources.clear();
    reduced_masks.clear();

    ps::FilterRecord& r = record;
    // Clears the procedure pointers as well, so build_record has to run after this function.
    r = {};
    r.planes = static_cast<std::int16_t>(planes);
    r.imageMode = image.colors() == 1 ? (image.bits == 8    ? ps::kModeGrayScale
                                         : image.bits == 16 ? ps::kModeGray16
                                                            : ps::kModeGray32)
                                      : (image.bits == 8    ? ps::kModeRGB
                                         : image.bits == 16 ? ps::kModeRGB48
                                                            : ps::kModeRGB96);
    const bool selection = !mask.empty();
    const auto colors = static_cast<std::int16_t>(image.colors());
    std::int16_t layer_planes = 0, transparency = 0, non_layer = 0, filter_case = 0;
    r.depth = image.bits;
    switch (layers) {
      case LayerFields::kFlat:
        non_layer = colors;
        filter_case = selection ? 2 : 1;
        break;
      case LayerFields::kLayer:
        layer_planes = colors;
        transparency = 1;
        // An RGBA layer with 4 planes gives case 4, or 5 with a selection. With 3 planes the
        // transparency is out of reach and the cases are 6 and 7.
        filter_case = planes > colors ? (selection ? 5 : 4) : (selection ? 7 : 6);
        break;
      default:
        // In the remaining mode the layer fields, the filter case and the depth stay 0. deliver
        // takes a depth of 0 as the sign to leave the column and plane steps at 0 too.
        r.depth = 0;
        break;
    }
    r.inLayerPlanes = r.outLayerPlanes = r.absLayerPlanes = layer_planes;
    r.inTransparencyMask = r.outTransparencyMask = r.absTransparencyMask = transparency;
    r.inNonLayerPlanes = r.outNonLayerPlanes = r.absNonLayerPlanes = non_layer;
    r.filterCase = filter_case;
    return {};
  }

  // Everything but the image fields, which the host fills only after the parameters selector.
  void build_record(PluginModule& module);
  void fill_image_fields() {
    ps::FilterRecord& r = record;
    // The casts to 16 bits lose nothing, as take_document has limited both sides to kLargestSide.
    // Values the module put into these fields during the parameters selector are overwritten.
    r.imageSize = {static_cast<std::int16_t>(source.height), static_cast<std::int16_t>(source.width)};
    r.wholeSize = r.imageSize;
    r.filterRect = {0, 0, r.imageSize.v, r.imageSize.h};
    r.inLoPlane = r.outLoPlane = 0;
    r.inHiPlane = r.outHiPlane = static_cast<std::int16_t>(r.planes - 1);
    r.haveMask = !mask.empty();
    // Blending by the host starts switched on with a selection; store_output reads the field anew,
    // so the module can clear it and blend by itself.
    r.autoMask = r.haveMask;
    r.inputRate = r.maskRate = ps::kFixedOne;
  }

  // --- advanceState --------------------------------------------------------------------------

  // Fills one buffer: rows of the planes lo..hi of `image` over `rect`, areas outside the image
  // as `padding` says.
  ps::Err16 fill(Delivery& delivery, const HostImage* image, int bits, ps::Rect rect, int lo, int hi,
                 std::int16_t padding, bool output_marker) {
    // Expects a non-empty rectangle and checked planes. image may be null when output_marker is
    // set, because the pixels are then not read.
    const int rows = rect.bottom - rect.top;
    const int columns = rect.right - rect.left;
    const int sample_bytes = bits / 8;
    const std::size_t payload = std::size_t(columns) * (hi - lo + 1) * sample_bytes;
    const std::size_t row_bytes = payload + std::size_t(std::max(options.row_padding, 0));
    // Keeps the samples and padding of all rows within a signed 32-bit size. With 30000 rows the
    // longest row admitted is 71582 bytes. Dividing instead of multiplying means the test itself
    // cannot overflow.
    if (row_bytes > 0x7fffffff / std::size_t(rows)) return ps::kOutOfMemory;
    // Resets the rectangle and planes that deliver has just noted, which is why they are set again
    // below.
    delivery = {};
    // One byte ahead of the vector's start: rows and samples need not be aligned.
    delivery.storage.assign(1 + row_bytes * rows + kGuardBytes, kPaddingMarker);
    delivery.data = delivery.storage.data() + 1;
    delivery.rect = rect;
    delivery.lo = lo;
    delivery.hi = hi;
    delivery.live = true;
    delivery.row_bytes = static_cast<std::int32_t>(row_bytes);
    delivery.payload = payload;
    delivery.rows = rows;
    for (int row = 0; row < rows; ++row) {
      // Worked out anew for each row, so the row padding is skipped and keeps its marker for
      // check_padding.
      std::uint8_t* at = delivery.data + std::size_t(row) * row_bytes;
      if (output_marker) {
        // Output starts as a marker and not as the source's pixels, so a pixel the module forgets
        // to write shows up in the result.
        std::memset(at, kOutputMarker, payload);
        continue;
      }
      for (int column = 0; column < columns; ++column) {
        int x = rect.left + column, y = rect.top + row;
        const bool inside = x >= 0 && y >= 0 && x < image->width && y < image->height;
        // -1 repeats the nearest edge pixel: in an image 100 wide, column 103 reads column 99. The
        // extents are tested first because clamp needs its upper bound not to lie below the lower
        // one.
        if (!inside && padding == -1 && image->width > 0 && image->height > 0) {
          x = std::clamp(x, 0, image->width - 1);
          y = std::clamp(y, 0, image->height - 1);
        } else if (!inside && padding == -3) {
          // -3 turns a request that reaches outside the image into an error at the first such
          // pixel.
          return ps::kBadParameters;
        }
        for (int plane = lo; plane <= hi; ++plane, at += sample_bytes) {
          if (inside || padding == -1) {
            std::memcpy(at, image->sample_address(x, y, plane), sample_bytes);
          } else if (padding >= 0 && padding <= 255) {
            store_sample(at, bits, padding_sample(padding, bits));
          } else {
            // Any other padding value leaves the content outside the image undefined, shown by the
            // marker of fresh memory.
            std::memset(at, kFreshMemoryMarker, sample_bytes);
          }
        }
      }
    }
    return ps::kNoErr;
  }

  void check_padding(Delivery& delivery, const char* what) {
    if (!delivery.live) return;
    bool damaged = false;
    for (int row = 0; row < delivery.rows && !damaged; ++row) {
      // With 30 bytes of samples in a row of 34, bytes 30 to 33 are examined. Without row padding
      // the range is empty and the guard after the last row does the work.
      const std::uint8_t* pad = delivery.data + std::size_t(row) * delivery.row_bytes + delivery.payload;
      const std::uint8_t* end = delivery.data + std::size_t(row + 1) * delivery.row_bytes;
      damaged = std::any_of(pad, end, [](std::uint8_t b) { return b != kPaddingMarker; });
    }
    const std::uint8_t* guard = delivery.data + std::size_t(delivery.rows) * delivery.row_bytes;
    damaged = damaged ||
              std::any_of(guard, guard + kGuardBytes, [](std::uint8_t b) { return b != kPaddingMarker; });
    if (damaged) {
      // Counted once for a buffer, however many of its rows were hit.
      ++report.damaged_padding;
      problem(std::string("the ") + what + " buffer's row padding or end was overwritten");
    }
  }

  void drop(Delivery& delivery, const char* what) {
    // The check has to come first, since the reset frees the bytes it looks at.
    check_padding(delivery, what);
    delivery = {};
  }

  // Copies the output buffer into the result; with autoMask set the selection blends it with the
  // source: result = source + (output - source) * mask / 255.
  void store_output() {
    // Runs after the start selector, after each continue and before deliver replaces the buffer.
    // Storing the same buffer twice does no harm, as both ways of writing depend on the buffer,
    // the source and the mask but not on the earlier result.
    const Delivery& out = output;
    if (!out.live) return;
    const int sample_bytes = result.sample_bytes();
    const bool blend = record.haveMask && record.autoMask;
    for (int row = 0; row < out.rows; ++row) {
      const int y = out.rect.top + row;
      if (y < 0 || y >= result.height) continue;
      const std::uint8_t* at = out.data + std::size_t(row) * out.row_bytes;
      for (int x = out.rect.left; x < out.rect.right; ++x) {
        for (int plane = out.lo; plane <= out.hi; ++plane, at += sample_bytes) {
          // Pixels outside the document are skipped, yet continue still runs the loop's increment,
          // so the read position stays in step.
          if (x < 0 || x >= result.width) continue;
          if (!blend) {
            std::memcpy(result.sample_address(x, y, plane), at, sample_bytes);
            continue;
          }
          // With a source of 100, an output of 200 and a mask of 51 the weight is 0.2 and the
          // result 120. The base is taken from source, not from result, so storing again does not
          // blend a second time.
          const double weight = mask.sample(x, y, 0) / 255.0;
          const double base = source.sample(x, y, plane);
          result.set_sample(x, y, plane, base + (load_sample(at, result.bits) - base) * weight);
        }
      }
    }
  }

  // Reduced images are made on the first request for a rate and kept, as a module asks for many
  // tiles at the same rate. The returned reference stays valid, since adding entries to a map does
  // not move the others.
  const HostImage& reduced(std::map<int, HostImage>& cache, const HostImage& image, int n) {
    if (n == 1) return image;
    auto found = cache.find(n);
    if (found == cache.end()) found = cache.emplace(n, reduce(image, n)).first;
    return found->second;
  }

  // Measured against the planes offered to the module, not those held: for an RGBA source offered
  // with 3 planes, plane 3 is refused.
  bool valid_planes(int lo, int hi) { return lo >= 0 && lo <= hi && hi < record.planes; }

  ps::Err16 deliver() {
    ps::FilterRecord& r = record;
    // The request is logged and shown to on_advance before it is judged, so a refused one appears
    // in the report as well.
    report.requests.push_back({r.inRect, r.outRect, r.maskRect, r.inputRate, r.maskRate, r.inLoPlane,
                               r.inHiPlane, r.outLoPlane, r.outHiPlane});
    if (options.on_advance) options.on_advance(report.requests.back());
    const int sample_bytes = source.sample_bytes();
    ps::Err16 status = ps::kNoErr;

    // An unchanged rectangle with unchanged planes keeps its buffer, contents included. Otherwise
    // the finished output must be stored before drop frees it.
    if (!same_rect(r.outRect, output.rect) || r.outLoPlane != output.lo || r.outHiPlane != output.hi) {
      store_output();
      drop(output, "output");
      // Noted even when the rectangle is empty, so that the next call compares against this
      // request.
      output.rect = r.outRect;
      output.lo = r.outLoPlane;
      output.hi = r.outHiPlane;
      if (!empty_rect(r.outRect)) {
        if (!valid_planes(r.outLoPlane, r.outHiPlane)) {
          problem("output planes outside the document's");
          status = ps::kBadParameters;
        } else {
          status = fill(output, nullptr, source.bits, r.outRect, r.outLoPlane, r.outHiPlane, r.outputPadding,
                        true);
        }
      }
    }

    if (status == ps::kNoErr &&
        (!same_rect(r.inRect, input.rect) || r.inLoPlane != input.lo || r.inHiPlane != input.hi)) {
      drop(input, "input");
      input.rect = r.inRect;
      input.lo = r.inLoPlane;
      input.hi = r.inHiPlane;
      if (!empty_rect(r.inRect)) {
        const int n = whole_rate(r.inputRate);
        if (!n || !valid_planes(r.inLoPlane, r.inHiPlane)) {
          problem(n ? "input planes outside the document's" : "an input rate that is no whole number >= 1");
          status = ps::kBadParameters;
        } else {
          // Input comes from source and not from result, so the module reads unfiltered pixels
          // even where it has already delivered output.
          status = fill(input, &reduced(reduced_sources, source, n), source.bits, r.inRect, r.inLoPlane,
                        r.inHiPlane, r.inputPadding, false);
        }
      }
    }

    // The mask has a single 8-bit plane whatever the document's depth, and its maskRect is ignored
    // without a selection.
    if (status == ps::kNoErr && r.haveMask && !same_rect(r.maskRect, mask_delivery.rect)) {
      drop(mask_delivery, "mask");
      mask_delivery.rect = r.maskRect;
      if (!empty_rect(r.maskRect)) {
        const int n = whole_rate(r.maskRate);
        if (!n) {
          problem("a mask rate that is no whole number >= 1");
          status = ps::kBadParameters;
        } else {
          status = fill(mask_delivery, &reduced(reduced_masks, mask, n), 8, r.maskRect, 0, 0, r.maskPadding,
                        false);
        }
      }
    }

    // Published on failure too. For an empty rectangle the pointer is null and the row size 0, so
    // the module is not left with the address of a freed buffer.
    r.inData = input.data;
    r.inRowBytes = input.row_bytes;
    r.outData = output.data;
    r.outRowBytes = output.row_bytes;
    r.maskData = mask_delivery.data;
    r.maskRowBytes = mask_delivery.row_bytes;
    const bool fields = r.depth != 0;
    // For 16-bit samples and planes 0 to 2, a pixel step is 6 bytes and a plane step 2.
    r.inColumnBytes = fields && input.live ? (input.hi - input.lo + 1) * sample_bytes : 0;
    r.inPlaneBytes = fields && input.live ? sample_bytes : 0;
    r.outColumnBytes = fields && output.live ? (output.hi - output.lo + 1) * sample_bytes : 0;
    r.outPlaneBytes = fields && output.live ? sample_bytes : 0;
    return status;
  }

  HostImage final_image() const {
    if (!synthetic_alpha) return result;
    HostImage image = make_image(result.width, result.height, result.channels - 1, result.bits);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        // The added transparency is the last channel, so copying one channel less drops it: for
        // 8-bit RGB the first 3 of 4 bytes.
        std::memcpy(image.sample_address(x, y, 0), result.sample_address(x, y, 0), image.pixel_bytes());
      }
    }
    return image;
  }
};

namespace {

// The procedures take no argument that names the session, so they reach it through this pointer.
// It is set by run after the document is accepted and cleared at its end; the module must not call
// back outside that span.
HostSession::State* g_state = nullptr;  // the running session's state

HostSession::State& state() { return *g_state; }

// --- basic suite ---------------------------------------------------------------------------------

ps::BufferSuite g_buffer_suite;
// Filled by build_record, as the procedures of both suites are defined further down.
ps::HandleSuite g_handle_suite;

// Name and version must both match, and a suite switched off in the options is answered like an
// unknown one. Each success raises the count that release_suite lowers.
ps::Err32 PS_CALL acquire_suite(const char* name, std::int32_t version, const void** suite) {
  if (!name || !suite) return ps::kBadParameters;
  const HostServices& services = state().options.services;
  const void* found = nullptr;
  if (services.buffer_suite && version == ps::kBufferSuiteVersion &&
      !std::strcmp(name, ps::kBufferSuiteName)) {
    found = &g_buffer_suite;
  } else if (services.handle_suite && version == ps::kHandleSuiteVersion &&
             !std::strcmp(name, ps::kHandleSuiteName)) {
    found = &g_handle_suite;
  }
  if (!found) return ps::kSuiteNotFound;  // the receiving pointer stays as it was
  *suite = found;
  std::lock_guard lock(state().mutex);
  ++state().suites[name];
  return 0;
}

ps::Err32 PS_CALL release_suite(const char* name, std::int32_t) {
  if (!name) return ps::kBadParameters;
  std::lock_guard lock(state().mutex);
  const auto found = state().suites.find(name);
  if (found == state().suites.end() || found->second <= 0) {
    state().problem(std::string("release of the suite \"") + name + "\" that was not acquired");
    return ps::kSuiteNotFound;
  }
  --found->second;
  return 0;
}

// A null string equals nothing, not even another null.
ps::Bool8 PS_CALL is_equal(const char* a, const char* b) { return a && b && !std::strcmp(a, b); }

ps::Err32 PS_CALL allocate_block(std::uint32_t size, void** block) {
  if (!block) return ps::kBadParameters;
  *block = state().allocate(state().blocks, size);
  return *block ? 0 : ps::kOutOfMemory;
}

ps::Err32 PS_CALL free_block(void* block) {
  if (block) state().release(state().blocks, block, "block");
  return 0;
}

ps::Err32 PS_CALL reallocate_block(void* block, std::uint32_t size, void** moved) {
  if (!moved) return ps::kBadParameters;
  // The new block is taken before the old one is let go, so on failure the old block and the
  // module's pointer are unchanged. The address moves even when the size shrinks, which exposes a
  // module that keeps using the old one.
  void* fresh = state().allocate(state().blocks, size);
  if (!fresh) return ps::kOutOfMemory;
  if (block) {
    // Copies the smaller of both sizes: going from 100 to 40 bytes copies 40. The size of an
    // unknown old block is 0, so nothing is read from it and release reports it.
    std::memcpy(fresh, block, std::min<std::size_t>(size, state().block_size(state().blocks, block)));
    state().release(state().blocks, block, "block");
  }
  *moved = fresh;
  return 0;
}

ps::Err32 PS_CALL undefined_procedure() { return 0; }

const ps::BasicSuite g_basic_suite = {acquire_suite, release_suite,    is_equal,           allocate_block,
                                      free_block,    reallocate_block, undefined_procedure};

// A call into the host on its own thread: the host's time there is no silence of the module's
// (HostReport::longest_silence_ms), so it ends one and starts the next when it returns.
class HostsOwnTime {
 public:
  // The thread is tested once and remembered, so that constructor and destructor agree. Calls from
  // workers leave the timing fields alone, which are not guarded by the mutex.
  explicit HostsOwnTime(const char* call) : counted_(state().on_host_thread()) {
    if (counted_) state().note_answer(call);
  }
  ~HostsOwnTime() {
    if (counted_) state().restart_silence();
  }
  // A copy would restart the silence a second time when destroyed.
  HostsOwnTime(const HostsOwnTime&) = delete;
  HostsOwnTime& operator=(const HostsOwnTime&) = delete;

 private:
  bool counted_;
};

// --- buffer suite --------------------------------------------------------------------------------

void* PS_CALL buffer_new(std::uint32_t* wanted, std::uint32_t minimum) {
  const HostsOwnTime allocating("the buffer suite");
  // Takes the larger of both: 4096 wanted with a minimum of 1024 gives 4096, and 512 wanted gives
  // 1024. A refused size is not tried again with the minimum, and *wanted is written just on
  // success.
  const std::uint32_t size = wanted ? std::max(*wanted, minimum) : minimum;
  void* buffer = state().allocate(state().buffers, size);
  if (buffer && wanted) *wanted = size;
  return buffer;
}

void PS_CALL buffer_dispose(void** buffer) {
  const HostsOwnTime disposing("the buffer suite");
  if (!buffer) return state().problem("buffer dispose without a pointer to the buffer");
  // Left as it was: some hosts clear the pointer and others do not.
  if (*buffer) state().release(state().buffers, *buffer, "buffer");
}

std::uint32_t PS_CALL buffer_size(void* buffer) {
  return static_cast<std::uint32_t>(state().block_size(state().buffers, buffer));
}

std::uint32_t PS_CALL buffer_space() { return kOfferedSpace; }

// --- handles -------------------------------------------------------------------------------------

ps::Handle PS_CALL handle_new(std::int32_t size) { return state().new_handle(size, true); }
void PS_CALL handle_dispose(ps::Handle handle) { state().dispose_handle(handle); }
std::int32_t PS_CALL handle_size(ps::Handle handle) {
  const HandleHead* head = state().head_of(handle);
  return head ? head->size : 0;
}
ps::Err16 PS_CALL handle_set_size(ps::Handle handle, std::int32_t size) {
  return state().resize_handle(handle, size);
}
void* PS_CALL handle_lock(ps::Handle handle, ps::Bool8) {
  HandleHead* head = state().head_of(handle);
  if (!head) return nullptr;
  // The data is locked already, so this merely raises the count; the second argument is ignored.
  ++head->locked;
  return head->data;
}
void PS_CALL handle_unlock(ps::Handle handle) {
  if (HandleHead* head = state().head_of(handle); head && head->locked > 0) --head->locked;
}
void PS_CALL handle_recover_space(std::int32_t) {}
void PS_CALL handle_set_lock(ps::Handle handle, ps::Bool8 lock, void** address, ps::Bool8* old_lock) {
  HandleHead* head = state().head_of(handle);
  // Read before the count changes, so the module learns the earlier state. For an unusable handle
  // the answers are unlocked and a null address.
  if (old_lock) *old_lock = head && head->locked > 0;
  if (head) head->locked = lock ? head->locked + 1 : std::max(head->locked - 1, 0);
  if (address) *address = head ? head->data : nullptr;
}

// Procedures are matched to fields by position. handle_dispose stands in two places, so both ways
// of disposal do the same.
const ps::HandleProcs g_handle_procs = {
    ps::kHandleProcsVersion, ps::kHandleProcsCount, handle_new,    handle_dispose,       handle_size,
    handle_set_size,         handle_lock,           handle_unlock, handle_recover_space, handle_dispose};

// --- descriptor reader ---------------------------------------------------------------------------

ps::Token PS_CALL read_open(ps::Handle descriptor, ps::Code* keys) {
  // A null descriptor is the normal case of a run without parameters and is no problem, unlike a
  // handle whose content does not decode.
  if (!descriptor) return nullptr;
  const HandleHead* head = state().head_of(descriptor);
  const auto items =
      head ? decode_descriptor(static_cast<const std::uint8_t*>(head->data), head->size) : std::nullopt;
  if (!items) {
    state().problem("a descriptor handle that holds no descriptor");
    return nullptr;
  }
  auto* token = new ReadToken;
  token->items = *items;
  token->keys = keys;
  state().tokens[token] = token;
  return token;
}

ps::Err16 PS_CALL read_close(ps::Token token) {
  ReadToken* reader = state().token_of<ReadToken>(token);
  if (!reader) return ps::kBadParameters;
  // Erased before the delete, so that a second close is reported as an unknown token. The
  // descriptor handle remains the module's to dispose of.
  state().tokens.erase(token);
  delete reader;
  return ps::kNoErr;
}

ps::Bool8 PS_CALL read_key(ps::Token token, ps::Code* key, ps::Code* type, std::int32_t* flags) {
  ReadToken* reader = state().token_of<ReadToken>(token);
  if (!reader || reader->next >= reader->items.size()) {
    // After the last item there is no current one, so a get that follows is reported instead of
    // repeating the last value.
    if (reader) reader->current = nullptr;
    return false;
  }
  reader->current = &reader->items[reader->next++];
  if (key) *key = reader->current->key;
  if (type) *type = reader->current->type;
  if (flags) *flags = 0;
  // The delivered key is crossed off the module's list.
  for (ps::Code* wanted = reader->keys; wanted && *wanted; ++wanted) {
    if (*wanted == reader->current->key) {
      *wanted = ps::kTypeNull;
      break;
    }
  }
  return true;
}

// The current item when it has `type`; otherwise a failed get.
const DescriptorItem* current_item(ps::Token token, ps::Code type) {
  ReadToken* reader = state().token_of<ReadToken>(token);
  if (!reader) return nullptr;
  if (!reader->current) {
    state().problem("a descriptor get before any key was delivered");
    return nullptr;
  }
  if (reader->current->type != type) {
    // A mismatch is counted apart from the other problems. The item stays current, so a second get
    // with the right type succeeds.
    ++state().report.wrong_type_gets;
    state().problem("a get of another type than " + item_text(*reader->current));
    return nullptr;
  }
  return reader->current;
}

// A null bound leaves that side open. The upper bound is applied last and wins if the two cross: 7
// with a low of 10 and a high of 5 gives 5.
double pinned(double value, const double* low, const double* high) {
  if (low) value = std::max(value, *low);
  if (high) value = std::min(value, *high);
  return value;
}

ps::Err16 PS_CALL get_integer(ps::Token token, std::int32_t* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeInteger);
  // current_item has already recorded why. The getters return this same status for a bad token, a
  // missing key and another type.
  if (!item) return kWrongValueType;
  if (value) *value = item->integer;
  return ps::kNoErr;
}
ps::Err16 PS_CALL get_float(ps::Token token, double* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeFloat);
  if (!item) return kWrongValueType;
  if (value) *value = item->number;
  return ps::kNoErr;
}
ps::Err16 PS_CALL get_unit_float(ps::Token token, ps::Code* unit, double* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeUnitFloat);
  if (!item) return kWrongValueType;
  if (unit) *unit = item->unit;
  if (value) *value = item->number;
  return ps::kNoErr;
}
ps::Err16 PS_CALL get_boolean(ps::Token token, ps::Bool8* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeBoolean);
  if (!item) return kWrongValueType;
  if (value) *value = item->boolean;
  return ps::kNoErr;
}
ps::Err16 PS_CALL get_enumerated(ps::Token token, ps::Code* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeEnumerated);
  if (!item) return kWrongValueType;
  if (value) *value = item->enumerated;
  return ps::kNoErr;
}
// Types this host never stores: every get of them is of another type than the key.
ps::Err16 PS_CALL get_handle(ps::Token token, ps::Handle*) { return current_item(token, 0), kWrongValueType; }
ps::Err16 PS_CALL get_code(ps::Token token, ps::Code*) { return current_item(token, 0), kWrongValueType; }
ps::Err16 PS_CALL get_reference(ps::Token token, void*) { return current_item(token, 0), kWrongValueType; }
ps::Err16 PS_CALL get_object(ps::Token token, ps::Code*, ps::Handle*) {
  return current_item(token, 0), kWrongValueType;
}
ps::Err16 PS_CALL get_count(ps::Token token, std::uint32_t*) {
  return current_item(token, 0), kWrongValueType;
}
ps::Err16 PS_CALL get_string(ps::Token token, std::uint8_t*) {
  return current_item(token, 0), kWrongValueType;
}
ps::Err16 PS_CALL get_pinned_integer(ps::Token token, std::int32_t low, std::int32_t high,
                                     std::int32_t* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeInteger);
  if (!item) return kWrongValueType;
  if (value) *value = std::min(std::max(item->integer, low), high);
  return ps::kNoErr;
}
ps::Err16 PS_CALL get_pinned_float(ps::Token token, const double* low, const double* high, double* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeFloat);
  if (!item) return kWrongValueType;
  if (value) *value = pinned(item->number, low, high);
  return ps::kNoErr;
}
ps::Err16 PS_CALL get_pinned_unit_float(ps::Token token, const double* low, const double* high,
                                        ps::Code* unit, double* value) {
  const DescriptorItem* item = current_item(token, ps::kTypeUnitFloat);
  if (!item) return kWrongValueType;
  if (unit) *unit = item->unit;
  if (value) *value = pinned(item->number, low, high);
  return ps::kNoErr;
}

// Matched by position: the order has to follow the fields of the table, and get_handle fills two
// neighboring entries.
const ps::ReadDescriptorProcs g_read_procs = {ps::kReadDescriptorProcsVersion,
                                              ps::kReadDescriptorProcsCount,
                                              read_open,
                                              read_close,
                                              read_key,
                                              get_integer,
                                              get_float,
                                              get_unit_float,
                                              get_boolean,
                                              get_handle,
                                              get_handle,
                                              get_enumerated,
                                              get_code,
                                              get_reference,
                                              get_object,
                                              get_count,
                                              get_string,
                                              get_pinned_integer,
                                              get_pinned_float,
                                              get_pinned_unit_float};

// --- descriptor writer ---------------------------------------------------------------------------

ps::Token PS_CALL write_open() {
  auto* token = new WriteToken;
  state().tokens[token] = token;
  return token;
}

ps::Err16 PS_CALL write_close(ps::Token token, ps::Handle* descriptor) {
  WriteToken* writer = state().token_of<WriteToken>(token);
  if (!writer) return ps::kBadParameters;
  ps::Err16 status = ps::kNoErr;
  if (descriptor) {
    *descriptor = state().descriptor_handle(writer->items);
    // Remembered so that run accepts a descriptor left in the record as the module's own, and not
    // the one the host offered.
    state().written_descriptor = *descriptor;
    if (!*descriptor) status = ps::kOutOfMemory;
  } else {
    state().problem("a descriptor closed without a place for the new handle");
    status = ps::kBadParameters;
  }
  // The token ends here even when no handle could be made, so a module must not close it again
  // after an error.
  state().tokens.erase(token);
  delete writer;
  return status;
}

ps::Err16 put(ps::Token token, const DescriptorItem& item) {
  WriteToken* writer = state().token_of<WriteToken>(token);
  if (!writer) return ps::kBadParameters;
  writer->items.push_back(item);
  return ps::kNoErr;
}

ps::Err16 PS_CALL put_integer(ps::Token token, ps::Code key, std::int32_t value) {
  return put(token, integer_item(key, value));
}
ps::Err16 PS_CALL put_float(ps::Token token, ps::Code key, const double* value) {
  if (!value) return ps::kBadParameters;
  return put(token, float_item(key, *value));
}
ps::Err16 PS_CALL put_unit_float(ps::Token token, ps::Code key, ps::Code unit, const double* value) {
  if (!value) return ps::kBadParameters;
  // Built as a plain float item and then retagged; the unit is what tells the two kinds apart
  // besides the type.
  DescriptorItem item = float_item(key, *value);
  item.type = ps::kTypeUnitFloat;
  item.unit = unit;
  return put(token, item);
}
ps::Err16 PS_CALL put_boolean(ps::Token token, ps::Code key, ps::Bool8 value) {
  return put(token, boolean_item(key, value != 0));
}
ps::Err16 PS_CALL put_enumerated(ps::Token token, ps::Code key, ps::Code type, ps::Code value) {
  DescriptorItem item;
  item.key = key;
  item.type = ps::kTypeEnumerated;
  // An enumerated item keeps the enumeration's type in the unit field, as DescriptorItem lays
  // down.
  item.unit = type;
  item.enumerated = value;
  return put(token, item);
}
// Kinds of value this host does not store.
ps::Err16 PS_CALL put_handle(ps::Token, ps::Code, ps::Handle) { return ps::kBadParameters; }
ps::Err16 PS_CALL put_code(ps::Token, ps::Code, ps::Code) { return ps::kBadParameters; }
ps::Err16 PS_CALL put_reference(ps::Token, ps::Code, const void*) { return ps::kBadParameters; }
ps::Err16 PS_CALL put_object(ps::Token, ps::Code, ps::Code, ps::Handle) { return ps::kBadParameters; }
ps::Err16 PS_CALL put_count(ps::Token, ps::Code, std::uint32_t) { return ps::kBadParameters; }
ps::Err16 PS_CALL put_string(ps::Token, ps::Code, const std::uint8_t*) { return ps::kBadParameters; }

const ps::WriteDescriptorProcs g_write_procs = {ps::kWriteDescriptorProcsVersion,
                                                ps::kWriteDescriptorProcsCount,
                                                write_open,
                                                write_close,
                                                put_integer,
                                                put_float,
                                                put_unit_float,
                                                put_boolean,
                                                put_handle,
                                                put_handle,
                                                put_enumerated,
                                                put_code,
                                                put_reference,
                                                put_object,
                                                put_count,
                                                put_string,
                                                put_code,
                                                put_object};

// --- record procedures ---------------------------------------------------------------------------

ps::Err16 PS_CALL advance_state() {
  // Buffers can be exchanged from the start selector until the last continue returns. During
  // finish the flag is down and a call is refused.
  if (!state().filtering) {
    state().problem("advanceState called outside the start and continue selectors");
    return ps::kBadParameters;
  }
  const HostsOwnTime delivering("advanceState");
  // No exception may cross into the module: a buffer or reduced image this host cannot
  // allocate is the out-of-memory status, as a host's own shortage would be.
  try {
    return state().deliver();
  } catch (const std::exception&) {
    return ps::kOutOfMemory;
  }
}

void PS_CALL progress(std::int32_t done, std::int32_t total) {
  // Noted before last_done changes, so a long silence is filed under the position the bar was
  // stuck at.
  state().note_answer("progress");
  state().last_done = done;
  HostReport& report = state().report;
  ++report.progress_calls;
  // Done equal to total is fine, whereas a total of 0 is counted as bad. The callback below
  // receives the values either way.
  if (total <= 0 || done < 0 || done > total) {
    ++report.bad_progress;
    state().problem("progress " + std::to_string(done) + " of " + std::to_string(total));
  }
  if (state().options.on_progress) state().options.on_progress(done, total);
}

ps::Bool8 PS_CALL test_abort() {
  state().note_answer("abort");
  const int calls = ++state().report.abort_calls;
  const int after = state().options.abort_after;
  // With abort_after at 3, the third call and those after it answer yes; 0 or less does not abort.
  return after > 0 && calls >= after;
}

ps::Err16 PS_CALL color_services(ps::ColorServicesInfo* info) {
  ++state().report.color_requests;
  // The size is checked before any other field is read, since a smaller structure might not
  // contain them.
  if (!info || info->infoSize < static_cast<std::int32_t>(sizeof(ps::ColorServicesInfo)))
    return ps::kBadParameters;
  if (info->selector != ps::kChooseColor) return ps::kHostLacksService;
  const auto& picked = state().options.picked_color;
  // Without a color in the options the host behaves as if the user had dismissed the picker.
  if (!picked) return ps::kUserCanceled;
  const auto [red, green, blue] = *picked;
  if (info->resultSpace == ps::kSpaceGray) {
    // Weighted brightness: 255, 0, 0 gives 76.245 and is stored as 76.
    info->colorComponents[0] =
        static_cast<std::int16_t>(std::lround(0.299 * red + 0.587 * green + 0.114 * blue));
  } else if (info->resultSpace == ps::kSpaceRGB || info->resultSpace == ps::kSpaceChosen) {
    // When the module leaves the choice of space to the host, the answer is RGB and this field
    // tells it so.
    info->resultSpace = ps::kSpaceRGB;
    info->colorComponents[0] = static_cast<std::int16_t>(red);
    info->colorComponents[1] = static_cast<std::int16_t>(green);
    info->colorComponents[2] = static_cast<std::int16_t>(blue);
  } else {
    return ps::kHostLacksService;
  }
  info->resultGamutInfoValid = true;
  info->resultInGamut = true;
  return ps::kNoErr;
}

// Draws an 8-bit RGB (or gray) pixel map's source area with its top-left corner at (column, row)
// of the device context.
ps::Err16 PS_CALL display_pixels(const ps::PixelMap* map, const ps::Rect32* area, std::int32_t row,
                                 std::int32_t column, void* device) {
  ++state().report.display_calls;
  if (!map || !area || !device || !map->baseAddr || map->rowBytes == 0) return ps::kBadParameters;
  if (map->imageMode != ps::kModeRGB && map->imageMode != ps::kModeGrayScale) return ps::kFilterBadMode;
  const ps::Rect32& b = map->bounds;
  // The area has to lie within the map's bounds, because the loops below index the pixels without
  // further checks.
  if (area->top < b.top || area->left < b.left || area->bottom > b.bottom || area->right > b.right) {
    return ps::kBadParameters;
  }
  const int width = area->right - area->left, height = area->bottom - area->top;
  if (width <= 0 || height <= 0) return ps::kNoErr;
  // Rows of a device-independent bitmap take a multiple of 4 bytes: 5 pixels need 15 and get 16.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<std::uint8_t> bits(std::size_t(stride) * height);
  const int colors = map->imageMode == ps::kModeRGB ? 3 : 1;
  for (int y = 0; y < height; ++y) {
    // baseAddr belongs to the top-left corner of bounds, so the area's coordinates are taken
    // relative to it.
    const auto* line = static_cast<const std::uint8_t*>(map->baseAddr) +
                       std::ptrdiff_t(area->top - b.top + y) * map->rowBytes;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* pixel = line + std::ptrdiff_t(area->left - b.left + x) * map->colBytes;
      for (int c = 0; c < 3; ++c) {
        // The device-independent bitmap holds blue, green, red.
        bits[std::size_t(y) * stride + x * 3 + (2 - c)] =
            pixel[std::ptrdiff_t(colors == 3 ? c : 0) * map->planeBytes];
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const int drawn = SetDIBitsToDevice(static_cast<HDC>(device), column, row, width, height, 0, 0, 0, height,
                                      bits.data(), &info, DIB_RGB_COLORS);
  return drawn == height ? ps::kNoErr : ps::kBadParameters;
}

}  // namespace

void HostSession::State::build_record(PluginModule& module) {
  const HostServices& services = options.services;
  // Must precede the first call into the module, which can acquire a suite during any selector.
  g_buffer_suite = {buffer_new, buffer_dispose, buffer_size, buffer_space};
  g_handle_suite = {handle_new,  handle_dispose,  handle_dispose,      handle_set_lock,
                    handle_size, handle_set_size, handle_recover_space};
  ps::FilterRecord& r = record;
  platform.hwnd = options.owner_window;
  about = {};
  about.platformData = &platform;
  about.sSPBasic = services.basic_suite ? const_cast<ps::BasicSuite*>(&g_basic_suite) : nullptr;
  about.plugInRef = module.handle();

  // A service that is switched off becomes a null pointer, so the module meets a host without it.
  r.abortProc = services.abort_proc ? test_abort : nullptr;
  r.progressProc = services.progress_proc ? progress : nullptr;
  // The block the module left in the last run, or null in the first.
  r.parameters = kept_parameters;
  r.background = {0xffff, 0xffff, 0xffff};
  r.foreground = {0, 0, 0};
  std::fill(std::begin(r.backColor), std::end(r.backColor), 0xff);
  r.maxSpace = static_cast<std::int32_t>(kOfferedSpace);
  r.bufferSpace = static_cast<std::int32_t>(kOfferedSpace);
  r.maxSpace64 = r.bufferSpace64 = kOfferedSpace;
  r.hostSig = ps::MakeCode("DvHs");
  r.imageHRes = r.imageVRes = 72 * ps::kFixedOne;
  r.monitor[0] = 0x00023333;  // gamma 2.2
  r.platformData = &platform;
  r.displayPixels = services.display_pixels ? display_pixels : nullptr;
  r.handleProcs = services.handle_procs ? const_cast<ps::HandleProcs*>(&g_handle_procs) : nullptr;
  r.advanceState = services.advance_state ? advance_state : nullptr;
  r.supportsPadding = true;
  // Reaching outside the image is an error until the module chooses another padding.
  r.inputPadding = r.outputPadding = r.maskPadding = -3;
  r.samplingSupport = 1;  // whole-number rates
  r.colorServices = services.color_services ? color_services : nullptr;
  r.sSPBasic = about.sSPBasic;
  r.plugInRef = module.handle();
  std::memset(error_string, 0, sizeof error_string);
  r.errorString = services.error_string ? error_string : nullptr;

  offered_descriptor = written_descriptor = nullptr;
  if (services.descriptor_parameters) {
    descriptor_parameters = {};
    descriptor_parameters.playInfo = options.play_info;
    descriptor_parameters.recordInfo = ps::kRecordDialogOptional;
    if (services.descriptor_tables) {
      descriptor_parameters.readProcs = const_cast<ps::ReadDescriptorProcs*>(&g_read_procs);
      descriptor_parameters.writeProcs = const_cast<ps::WriteDescriptorProcs*>(&g_write_procs);
      // Offered just when the tables to read it are there. The handle is made uncounted, so it
      // does not disturb refuse_allocation.
      if (options.descriptor) offered_descriptor = descriptor_handle(*options.descriptor);
    }
    descriptor_parameters.descriptor = offered_descriptor;
    r.descriptorParameters = &descriptor_parameters;
  }
}

HostSession::HostSession(PluginModule& module, HostOptions options)
    : module_(module), options_(std::move(options)), state_(std::make_unique<State>(*this)) {}

HostSession::~HostSession() {
  // The block lives from run to run, so the session frees it last. The lookup avoids reporting a
  // handle that is already gone.
  if (state_->kept_parameters && state_->handles.count(state_->kept_parameters)) {
    state_->dispose_handle(state_->kept_parameters);
  }
}

RunResult HostSession::run(const Document& document) {
  // A session can run repeatedly: the report starts afresh, while data_, the kept parameters and
  // the last written descriptor carry over.
  report_ = {};
  RunResult result;
  State& s = *state_;
  const auto refuse = [&](const std::string& why) {
    result.host_error = why;
    result.status = ps::kBadParameters;
    return std::move(result);  // no second copy of the document
  };
  if (!module_.loaded()) return refuse("no module is loaded");
  if (g_state) return refuse("another session is running");
  // The host's copies of the document (its planes, the selection, the result) come before any
  // call into the module, so one that cannot be allocated refuses the run.
  try {
    // The input serves as the output until the run succeeds, so a refused or failed run returns
    // the document unchanged.
    result.output = document.image;
    if (const std::string why = s.take_document(document); !why.empty()) return refuse(why);
  } catch (const ImageTooLarge& too_large) {
    return refuse(too_large.what());
  } catch (const std::bad_alloc&) {
    return refuse("the document is too large for this 32-bit host's memory: " +
                  std::to_string(document.image.width) + " x " + std::to_string(document.image.height) +
                  " x " + std::to_string(document.image.pixel_bytes()) + " bytes");
  }
  g_state = &s;
  s.build_record(module_);

  const auto call = [&](std::int16_t selector, void* record) {
    // Preset to a marker, so a selector that returns without storing a result can be told from one
    // that stored 0.
    std::int16_t stored = kNoResultStored;
    EntryCall entry{module_.entry(), selector, record, &data_, &stored};
    call_entry(entry);
    report_.selectors.push_back(selector);
    report_.results.push_back(stored);
    if (stored == kNoResultStored) s.problem("selector " + std::to_string(selector) + " stored no result");
    // The first failure wins; a later one, such as from finish, does not replace it. Positive
    // results count as failures too.
    if (stored != 0 && result.status == 0) {
      result.status = stored;
      result.failed_selector = selector;
    }
    return stored == 0;
  };
  const auto any_request = [&] {
    const ps::FilterRecord& r = s.record;
    return !empty_rect(r.inRect) || !empty_rect(r.outRect) || (r.haveMask && !empty_rect(r.maskRect));
  };

  // A failing selector stops the ones after it through ok. A step switched off in the options
  // counts as passed.
  bool ok = !options_.call_about || call(ps::kSelectorAbout, &s.about);
  ok = ok && (!options_.call_parameters || call(ps::kSelectorParameters, &s.record));
  if (ok) s.fill_image_fields();
  ok = ok && call(ps::kSelectorPrepare, &s.record);
  if (ok) {
    s.filtering = true;
    const double start = State::now_ms();
    s.last_answer_ms = start;
    bool started = call(ps::kSelectorStart, &s.record);
    s.note_answer("the start selector's return");
    // Ends the measuring, so silences during continue and finish are not recorded.
    s.last_answer_ms = -1.0;
    report_.start_ms = State::now_ms() - start;
    // finish is owed just after a start that succeeded; when start fails, the loop and finish are
    // both skipped.
    if (started) {
      // The last buffer the module filled through advanceState during start is still waiting here,
      // since deliver stores a buffer only when the next request differs.
      s.store_output();
      // This is the path for a module that sets rectangles and returns instead of calling
      // advanceState. It ends when the rectangles are empty or a continue fails, and finish
      // follows in both cases.
      for (int continues = 0; ok && any_request(); ++continues) {
        if (continues == kMostContinues) {
          s.problem("the module never emptied its rectangles");
          result.status = ps::kBadParameters;
          result.failed_selector = ps::kSelectorContinue;
          break;
        }
        if (const ps::Err16 delivered = s.deliver(); delivered != ps::kNoErr) {
          result.status = delivered;
          result.failed_selector = ps::kSelectorContinue;
          break;
        }
        ok = call(ps::kSelectorContinue, &s.record);
        s.store_output();
      }
      s.filtering = false;
      // Its result matters as well: a failing finish sets the status, and the filtered image is
      // then not handed out.
      call(ps::kSelectorFinish, &s.record);
    }
    s.filtering = false;
  }

  if (result.status == 0) {
    try {
      result.output = s.final_image();
    } catch (const ImageTooLarge& too_large) {
      result.status = ps::kOutOfMemory;
      result.host_error = too_large.what();
    }
  }
  // The first byte is the length: with 5 there, the text is bytes 1 to 5.
  if (s.error_string[0])
    result.error_text.assign(reinterpret_cast<const char*>(s.error_string + 1), s.error_string[0]);

  // Take back what the host owns: the descriptor left in the parameters and the module's block.
  std::lock_guard lock(s.mutex);
  // Has to come before the lookups below, as a handle the module freed through Windows would still
  // be found in the map.
  s.forget_handles_freed_by_windows();
  if (s.record.descriptorParameters) {
    const ps::Handle left = s.descriptor_parameters.descriptor;
    if (left && s.handles.count(left)) {
      const auto* head = reinterpret_cast<const HandleHead*>(left);
      const auto written = decode_descriptor(static_cast<const std::uint8_t*>(head->data), head->size);
      // Compared with the writer's handle: a new handle may take the address of a disposed one.
      if (result.status == 0 && left == s.written_descriptor && written) {
        result.descriptor_written = true;
        result.descriptor = *written;
        // The next run of this session offers these values to the module.
        options_.descriptor = *written;
      }
      s.dispose_handle(left);
    } else if (left && left != s.offered_descriptor) {
      s.problem("the descriptor left in the record is no handle of this host");
    }
  }
  // Kept just when it is still a live handle of this host. Decided before the leak count, which
  // leaves this one handle out.
  s.kept_parameters =
      s.record.parameters && s.handles.count(s.record.parameters) ? s.record.parameters : nullptr;
  // The last buffers are checked for damage here, as no further request will do so.
  s.drop(s.input, "input");
  s.drop(s.output, "output");
  s.drop(s.mask_delivery, "mask");

  // Whatever the module still holds is a leak; count it, then free it.
  report_.live_buffers = static_cast<int>(s.buffers.size());
  report_.live_blocks = static_cast<int>(s.blocks.size());
  report_.live_handles = static_cast<int>(s.handles.size()) - (s.kept_parameters ? 1 : 0);
  report_.open_tokens = static_cast<int>(s.tokens.size());
  // Negative counts are cut to 0, so they cannot hide a suite still held.
  for (const auto& [name, count] : s.suites) report_.unreleased_suites += std::max(count, 0);
  for (auto& [block, allocation] : s.buffers) std::free(allocation.raw);
  for (auto& [block, allocation] : s.blocks) std::free(allocation.raw);
  s.buffers.clear();
  s.blocks.clear();
  for (auto it = s.handles.begin(); it != s.handles.end();) {
    // The iterator moves on before the disposal erases its entry, which would otherwise invalidate
    // it.
    const ps::Handle handle = (it++)->first;
    if (handle != s.kept_parameters) s.dispose_handle(handle);
  }
  for (auto& [token, object] : s.tokens) delete object;
  s.tokens.clear();
  s.suites.clear();
  if (report_.leaks() > 0)
    s.problem("the module left " + std::to_string(report_.leaks()) + " things allocated");
  // Cleared last, because the procedures and the cleanup belong to a running session; from here
  // another one can start.
  g_state = nullptr;
  return result;
}

std::string status_text(std::int16_t status) {
  switch (status) {
    case ps::kNoErr:
      return "success";
    case ps::kBadParameters:
      return "bad argument";
    case ps::kOutOfMemory:
      return "out of memory";
    case ps::kUserCanceled:
      return "cancelled by the user, nothing was written";
    case ps::kFilterBadParameters:
      return "bad filter parameters";
    case ps::kFilterBadMode:
      return "image mode not supported";
    case ps::kHostLacksService:
      return "the host lacks a service the module needs";
    case ps::kErrorStringReported:
      return "failed";
    case kNoResultStored:
      return "the module stored no result";
    default:
      // A positive result means that the module has shown its own message, so no number is given.
      // An unlisted negative one, such as -50 if no case names it, is printed as "error -50".
      return status > 0 ? "failed, the module has told the user" : "error " + std::to_string(status);
  }
}

}  // namespace dvhost
