// Renders with raw parameter values: any int and any double, non-finite ones included, in every
// field that Render reads.
#include "fuzz/render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzRender(data, size, true);
}
