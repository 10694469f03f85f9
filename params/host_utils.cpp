/*
 * Decides whether the host's descriptor and handle procedure tables can be used, and releases
 * handles and descriptor tokens when a script is finished. Both closing routines go through
 * HostDisposeHandle, which picks either the host's dispose procedure or the two-block fallback, so
 * one handle is not released both ways. They use params without testing it, so
 * DescriptorProcsAvailable has to have succeeded first.
 */
#include "params/host_utils.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

bool DescriptorProcsAvailable(const ps::DescriptorParameters* params) {
  if (params == nullptr || params->version != 0) return false;
  const ps::ReadDescriptorProcs* read = params->readProcs;
  const ps::WriteDescriptorProcs* write = params->writeProcs;
  if (read == nullptr || write == nullptr) return false;
  // The count is tested before any entry is read, because a shorter table would not hold the later
  // ones; a longer table passes.
  if (read->version != ps::kReadDescriptorProcsVersion || read->count < ps::kReadDescriptorProcsCount)
    return false;
  if (write->version != ps::kWriteDescriptorProcsVersion || write->count < ps::kWriteDescriptorProcsCount) {
    return false;
  }
  return read->Open && read->Close && read->GetKey && read->GetInteger && read->GetFloat &&
         read->GetUnitFloat && read->GetBoolean && read->GetText && read->GetAlias && read->GetEnumerated &&
         read->GetClass && read->GetSimpleReference && read->GetObjectValue && read->GetCount &&
         read->GetString && read->GetPinnedInteger && read->GetPinnedFloat && read->GetPinnedUnitFloat;
}

bool DescriptorAsksForDialog(const ps::DescriptorParameters* params) {
  return params != nullptr && params->playInfo == ps::kPlayDisplay;
}

bool HandleProcsAvailable(const ps::HandleProcs* procs) {
  return procs != nullptr && procs->version == ps::kHandleProcsVersion &&
         procs->count >= ps::kHandleProcsCount && procs->New && procs->Dispose && procs->GetSize &&
         procs->SetSize;
}

#if defined(_WIN32)
namespace {
// Unlocks and frees the global block whose locked pointer is `pointer`.
void FreeGlobalBlock(void* pointer) {
  const HGLOBAL block = GlobalHandle(pointer);
  if (block == nullptr) return;
  GlobalUnlock(block);
  GlobalFree(block);
}
}  // namespace

void DisposeWindowsHandle(ps::Handle handle) {
  if (handle == nullptr) return;
  // The data pointer lives in the handle's own block, so it is read before that block is freed.
  void* data = *reinterpret_cast<void**>(handle);
  if (data != nullptr) FreeGlobalBlock(data);
  FreeGlobalBlock(handle);
}
#else
void DisposeWindowsHandle(ps::Handle handle) {
  if (handle == nullptr) return;
  void* data = *reinterpret_cast<void**>(handle);
  std::free(data);
  std::free(handle);
}
#endif

void HostDisposeHandle(const ps::HandleProcs* handleProcs, ps::Handle handle) {
  if (handle == nullptr) return;
  if (HandleProcsAvailable(handleProcs)) {
    handleProcs->Dispose(handle);
  } else {
    DisposeWindowsHandle(handle);
  }
}

ps::Err16 CloseWriteDescriptor(const ps::HandleProcs* handleProcs, ps::DescriptorParameters* params,
                               ps::Token* token) {
  HostDisposeHandle(handleProcs, params->descriptor);
  params->descriptor = nullptr;
  ps::Handle created = nullptr;
  // DescriptorProcsAvailable does not test single write procedures, so Close may be missing;
  // created then stays null and params ends up without a descriptor.
  if (params->writeProcs->Close != nullptr) (void)params->writeProcs->Close(*token, &created);
  params->descriptor = created;
  params->recordInfo = ps::kRecordDialogOptional;
  *token = nullptr;
  return 0;
}

ps::Err16 CloseReadDescriptor(const ps::HandleProcs* handleProcs, ps::DescriptorParameters* params,
                              ps::Token* token) {
  // The order is the reverse of writing: the token is closed while the descriptor still exists,
  // and the handle is disposed of even when closing reports an error.
  const ps::Err16 result = params->readProcs->Close(*token);
  HostDisposeHandle(handleProcs, params->descriptor);
  params->descriptor = nullptr;
  *token = nullptr;
  return result;
}
