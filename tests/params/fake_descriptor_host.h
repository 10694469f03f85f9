// A host's scripting descriptor for tests: a filter record with descriptor parameters, read and
// write procedures over a list of typed values, and handle procedures.
//
// Like a strict host, the reader replaces each key it delivers in the plug-in's key array with
// the code 'null', a getter of another type than the key's fails, and opening a null descriptor
// gives no token. Descriptor handles are made in the fallback form (a block holding a pointer to
// the data block: global memory on Windows, std::malloc natively), so that both the host's
// dispose procedure and the plug-in's own release can take them. The procedures take no context,
// so one fake is current at a time.
#pragma once

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "hostsvc/filter_api.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// These procedures carry scripting parameters between a test and a plug-in through a descriptor
// handle in params. A test's items are packed into a handle, which the plug-in opens with the read
// procedures and walks key by key. Values put through the write procedures gather in a writer, and
// closing it packs them into a new handle in the same layout, so the same unpacking serves the
// reader and the test's look at the result. The procedures find the fake through one static
// pointer, so it must exist before a handle is made and outlive each call.
struct DescriptorItem {
  ps::Code key;
  ps::Code type;
  std::int32_t integer;
  double real;
  bool boolean;
};

// The type code tells which of the three value fields counts; the other two stay zero or false.
inline DescriptorItem IntegerItem(ps::Code key, std::int32_t value) {
  return {key, ps::kTypeInteger, value, 0, false};
}
inline DescriptorItem FloatItem(ps::Code key, double value) { return {key, ps::kTypeFloat, 0, value, false}; }
inline DescriptorItem BooleanItem(ps::Code key, bool value) { return {key, ps::kTypeBoolean, 0, 0, value}; }

class FakeDescriptorHost {
 public:
  // The current pointer is set first because making a handle and most of the procedures go through
  // it. The record then gets pointers to this object's own members, which must stay where they
  // are.
  FakeDescriptorHost() {
    current = this;
    record.descriptorParameters = &params;
    record.handleProcs = &handleProcs;
    params.version = 0;
    params.playInfo = ps::kPlayDisplay;
    params.recordInfo = ps::kRecordDialogRequired;
    params.readProcs = &readProcs;
    params.writeProcs = &writeProcs;
    FillReadProcs();
    FillWriteProcs();
    handleProcs.version = ps::kHandleProcsVersion;
    handleProcs.count = ps::kHandleProcsCount;
    // No handle can be had from here: descriptor handles come from the fake's own packing alone.
    handleProcs.New = [](std::int32_t) -> ps::Handle { return nullptr; };
    // Only disposals through this procedure are counted, so a test can tell them from a release
    // the plug-in does itself. The handle must not be null, because releasing it reads the block
    // behind it.
    handleProcs.Dispose = [](ps::Handle handle) {
      ++current->hostDisposals;
      current->Release(handle);
    };
    handleProcs.GetSize = [](ps::Handle) -> std::int32_t { return 0; };
    handleProcs.SetSize = [](ps::Handle, std::int32_t) -> ps::Err16 { return 0; };
  }
  // Whatever descriptor is still in params is freed here, so code that disposes of that handle has
  // to clear or replace the field first.
  ~FakeDescriptorHost() {
    if (params.descriptor != nullptr) Release(params.descriptor);
    current = nullptr;
  }
  // A copy's record would still point to the procedure tables and parameters of the object it came
  // from.
  FakeDescriptorHost(const FakeDescriptorHost&) = delete;
  FakeDescriptorHost& operator=(const FakeDescriptorHost&) = delete;

  // Gives the plug-in a descriptor holding `items`.
  void Offer(const std::vector<DescriptorItem>& items) { params.descriptor = MakeHandle(items); }
  // The values in the descriptor the plug-in stored last.
  std::vector<DescriptorItem> Stored() const { return Contents(params.descriptor); }
  // Compares the pointer's value without following it, so it may be asked about a handle already
  // disposed of.
  bool Holds(ps::Handle handle) const { return live.count(handle) != 0; }

  ps::FilterRecord record{};
  ps::DescriptorParameters params{};
  ps::ReadDescriptorProcs readProcs{};
  ps::WriteDescriptorProcs writeProcs{};
  ps::HandleProcs handleProcs{};

  bool writerOpens = true;
  std::vector<ps::Code> keysOffered;  // the key array as the plug-in handed it over
  std::vector<ps::Code> keysAtClose;  // the same array when the reader was closed
  std::vector<ps::Code> putKeys;      // every key put, in order
  int readerCloses = 0;
  int hostDisposals = 0;

 private:
  struct Reader {
    std::vector<DescriptorItem> items;
    std::size_t next = 0;  // items delivered so far
    ps::Code* keyArray;
  };
  struct Writer {
    std::vector<DescriptorItem> items;
  };

  // Layout of the data block: a 32-bit count, then the items as raw bytes. Two items take 4 + 2 *
  // sizeof(DescriptorItem) bytes.
  static ps::Handle MakeHandle(const std::vector<DescriptorItem>& items) {
    const std::size_t bytes = sizeof(std::int32_t) + items.size() * sizeof(DescriptorItem);
    void** block = static_cast<void**>(Allocate(sizeof(void*)));
    char* data = static_cast<char*>(Allocate(bytes));
    const auto count = static_cast<std::int32_t>(items.size());
    std::memcpy(data, &count, sizeof count);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!items.empty()) std::memcpy(data + sizeof count, items.data(), items.size() * sizeof(DescriptorItem));
    *block = data;
    const auto handle = reinterpret_cast<ps::Handle>(block);
    current->live.insert(handle);
    return handle;
  }

  // Returns copies, and an empty list for a null handle. The items start 4 bytes into the block,
  // which need not suit a double's alignment, so they are copied out and not read in place.
  static std::vector<DescriptorItem> Contents(ps::Handle handle) {
    if (handle == nullptr) return {};
    const char* data = *reinterpret_cast<char**>(handle);
    std::int32_t count;
    std::memcpy(&count, data, sizeof count);
    std::vector<DescriptorItem> items(static_cast<std::size_t>(count));
    if (count > 0) std::memcpy(items.data(), data + sizeof count, items.size() * sizeof(DescriptorItem));
    return items;
  }

  // The data block goes first, since its address is stored in the outer block.
  void Release(ps::Handle handle) {
    live.erase(handle);
    void** block = reinterpret_cast<void**>(handle);
    Free(*block);
    Free(block);
  }

#if defined(_WIN32)
  // The locked pointer is what gets passed around; the global handle is looked up from it again
  // when the block is freed.
  static void* Allocate(std::size_t bytes) { return GlobalLock(GlobalAlloc(GMEM_MOVEABLE, bytes)); }
  static void Free(void* pointer) {
    const HGLOBAL block = GlobalHandle(pointer);
    GlobalUnlock(block);
    GlobalFree(block);
  }
#else
  static void* Allocate(std::size_t bytes) { return std::malloc(bytes); }
  static void Free(void* pointer) { std::free(pointer); }
#endif

  static Reader& From(ps::Token token) { return *static_cast<Reader*>(token); }
  // The item GetKey handed out last sits one before next: after the first key next is 1 and the
  // item is items[0]. Before any key there is none, and the getters then fail.
  static const DescriptorItem* Delivered(ps::Token token) {
    const Reader& reader = From(token);
    return reader.next == 0 ? nullptr : &reader.items[reader.next - 1];
  }

  void FillReadProcs() {
    readProcs.version = ps::kReadDescriptorProcsVersion;
    readProcs.count = ps::kReadDescriptorProcsCount;
    // The keys are noted even when the descriptor is null. The reader holds its own copy of the
    // items but only a pointer to the key array, which must stay valid until Close.
    readProcs.Open = [](ps::Handle descriptor, ps::Code* keys) -> ps::Token {
      for (const ps::Code* key = keys; key != nullptr && *key != 0; ++key)
        current->keysOffered.push_back(*key);
      if (descriptor == nullptr) return nullptr;
      return new Reader{Contents(descriptor), 0, keys};
    };
    readProcs.Close = [](ps::Token token) -> ps::Err16 {
      Reader* reader = static_cast<Reader*>(token);
      // Read before the reader is deleted. Keys still unreplaced here are those the descriptor did
      // not deliver.
      for (const ps::Code* key = reader->keyArray; key != nullptr && *key != 0; ++key) {
        current->keysAtClose.push_back(*key);
      }
      delete reader;
      ++current->readerCloses;
      return 0;
    };
    readProcs.GetKey = [](ps::Token token, ps::Code* key, ps::Code* type, std::int32_t* flags) -> ps::Bool8 {
      Reader& reader = From(token);
      // At the end the outputs are left untouched and next stays put.
      if (reader.next == reader.items.size()) return 0;
      const DescriptorItem& item = reader.items[reader.next++];
      // With keys A, B, C and an item B, the array becomes A, 'null', C. That code is not zero, so
      // later walks still reach C.
      for (ps::Code* slot = reader.keyArray; slot != nullptr && *slot != 0; ++slot) {
        if (*slot == item.key) *slot = ps::kTypeNull;
      }
      *key = item.key;
      *type = item.type;
      *flags = 0;
      return 1;
    };
    // Getters do not advance the reader, so a value can be read again until the next GetKey. On
    // failure the output is not written.
    readProcs.GetInteger = [](ps::Token token, std::int32_t* value) -> ps::Err16 {
      const DescriptorItem* item = Delivered(token);
      if (item == nullptr || item->type != ps::kTypeInteger) return ps::kBadParameters;
      *value = item->integer;
      return 0;
    };
    readProcs.GetFloat = [](ps::Token token, double* value) -> ps::Err16 {
      const DescriptorItem* item = Delivered(token);
      if (item == nullptr || item->type != ps::kTypeFloat) return ps::kBadParameters;
      *value = item->real;
      return 0;
    };
    readProcs.GetBoolean = [](ps::Token token, ps::Bool8* value) -> ps::Err16 {
      const DescriptorItem* item = Delivered(token);
      if (item == nullptr || item->type != ps::kTypeBoolean) return ps::kBadParameters;
      *value = item->boolean ? 1 : 0;
      return 0;
    };
    // The rest exist (the plug-in checks that all 18 do) but carry no values here.
    readProcs.GetUnitFloat = [](ps::Token, ps::Code*, double*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetText = [](ps::Token, ps::Handle*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetAlias = [](ps::Token, ps::Handle*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetEnumerated = [](ps::Token, ps::Code*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetClass = [](ps::Token, ps::Code*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetSimpleReference = [](ps::Token, void*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetObjectValue = [](ps::Token, ps::Code*, ps::Handle*) -> ps::Err16 {
      return ps::kBadParameters;
    };
    readProcs.GetCount = [](ps::Token, std::uint32_t*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetString = [](ps::Token, std::uint8_t*) -> ps::Err16 { return ps::kBadParameters; };
    readProcs.GetPinnedInteger = [](ps::Token, std::int32_t, std::int32_t, std::int32_t*) -> ps::Err16 {
      return ps::kBadParameters;
    };
    readProcs.GetPinnedFloat = [](ps::Token, const double*, const double*, double*) -> ps::Err16 {
      return ps::kBadParameters;
    };
    readProcs.GetPinnedUnitFloat = [](ps::Token, const double*, const double*, ps::Code*,
                                      double*) -> ps::Err16 { return ps::kBadParameters; };
  }

  void FillWriteProcs() {
    writeProcs.version = ps::kWriteDescriptorProcsVersion;
    writeProcs.count = ps::kWriteDescriptorProcsCount;
    writeProcs.Open = []() -> ps::Token { return current->writerOpens ? new Writer : nullptr; };
    // The new handle passes to the caller; it shows up in Stored only once it is placed in params.
    writeProcs.Close = [](ps::Token token, ps::Handle* descriptor) -> ps::Err16 {
      Writer* writer = static_cast<Writer*>(token);
      *descriptor = MakeHandle(writer->items);
      delete writer;
      return 0;
    };
    writeProcs.PutInteger = [](ps::Token token, ps::Code key, std::int32_t value) -> ps::Err16 {
      return Put(token, IntegerItem(key, value));
    };
    writeProcs.PutFloat = [](ps::Token token, ps::Code key, const double* value) -> ps::Err16 {
      return Put(token, FloatItem(key, *value));
    };
    writeProcs.PutBoolean = [](ps::Token token, ps::Code key, ps::Bool8 value) -> ps::Err16 {
      return Put(token, BooleanItem(key, value != 0));
    };
  }

  // Items are appended as they come, so a key put twice is stored twice. The key list belongs to
  // the fake and runs on across writers.
  static ps::Err16 Put(ps::Token token, const DescriptorItem& item) {
    static_cast<Writer*>(token)->items.push_back(item);
    current->putKeys.push_back(item.key);
    return 0;
  }

  std::set<ps::Handle> live;
  static inline FakeDescriptorHost* current = nullptr;
};
