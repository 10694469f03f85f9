// What the host offers of its scripting descriptor and handle procedures, and the release of
// host-owned memory in the forms the filter interface defines.
//
// A handle in the fallback form (when the host's handle procedures are missing or too old) is a
// block that holds one pointer, to a second block with the data. On Windows both are global
// memory blocks found from their locked pointers. Natively there is no global memory; the same
// form is taken to be two blocks of std::malloc, so that code which speaks through these routines
// can be tested against a fake host.
//
// Host thread only.
#pragma once

#include "hostsvc/filter_api.h"

// True only when all hold, tested in this order: `params` is non-null with version 0; both
// procedure tables are present; the read table has version 0 and at least 18 procedures; the
// write table has version 0 and at least 16; every one of the 18 read procedures is present.
// The write procedures are not tested one by one.
bool DescriptorProcsAvailable(const ps::DescriptorParameters* params);

// True when the descriptor parameters' play info is 1: the host asks for the dialog.
bool DescriptorAsksForDialog(const ps::DescriptorParameters* params);

// True when `procs` is non-null with version exactly 1, at least 8 procedures, and its first four
// procedures (new, dispose, get size, set size) present.
bool HandleProcsAvailable(const ps::HandleProcs* procs);

// True when the procedure pointer is non-null.
template <class Procedure>
bool ProcedureAvailable(Procedure* procedure) {
  return procedure != nullptr;
}

// Releases the fallback form of a handle: when the data pointer it holds is non-null, the data
// block, then the handle's own block. A null handle is ignored.
void DisposeWindowsHandle(ps::Handle handle);

// Disposes of `handle` through the handle procedures' dispose procedure when HandleProcsAvailable,
// else with DisposeWindowsHandle. A null handle is ignored.
void HostDisposeHandle(const ps::HandleProcs* handleProcs, ps::Handle handle);

// Finishes a descriptor being written: disposes of the descriptor handle `params` already holds
// (HostDisposeHandle), closes the write token with the write procedures' close procedure into a
// new handle (null unless the host gives one; its result is not examined), stores that handle as
// the descriptor, sets the record info to 0 (the dialog is optional on replay) and clears
// `*token`. Returns 0. The caller has checked DescriptorProcsAvailable.
ps::Err16 CloseWriteDescriptor(const ps::HandleProcs* handleProcs, ps::DescriptorParameters* params,
                               ps::Token* token);

// Finishes a descriptor being read: closes the read token with the read procedures' close
// procedure, disposes of the descriptor handle as CloseWriteDescriptor does, clears the handle and
// `*token`, and returns the close procedure's result. The caller has checked
// DescriptorProcsAvailable.
ps::Err16 CloseReadDescriptor(const ps::HandleProcs* handleProcs, ps::DescriptorParameters* params,
                              ps::Token* token);
