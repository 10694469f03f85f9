// Renders with the parameter values a host can give: through the plug-in's parameter model.
#include "fuzz/render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzRender(data, size, false);
}
