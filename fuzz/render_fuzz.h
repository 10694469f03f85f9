// Renders of tiny host images: the input chooses the pixel format (all 18), the size and row
// padding, whether the host gives a selection, the thread count, a host that refuses the n-th
// allocation, caps the bytes it holds or cancels at the n-th progress report, every parameter
// value, and the pixels. Every input must end in the no-error status with a picture (every
// element of every output pixel written, finite in the float formats) or in the host's out-of-memory or
// cancel status, or, for raw values only, in the bad-parameters status with the output unwritten; the source
// and every byte outside the output's pixels stay untouched, progress stays in range, and every block is
// given back.
//
// The parameter values reach Render in one of two ways: through the parameter model (the
// plug-in's parameters, which reject non-finite values and clamp what they clamp, with the
// host's scale factors and preview level), which is all a host can make Render see; or raw,
// with any int and any double in every field.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/capped_host.h"
#include "fuzz/fuzz_input.h"
#include "imaging/formats.h"
#include "render/render.h"
#include "tests/params/test_parameters.h"

namespace render_fuzz {

[[noreturn]] inline void Fail(const char* what, PixelFormat format, StatusCode status) {
  std::fprintf(stderr, "render harness: %s (format %d, status %d)\n", what, format_index(format), status);
  std::abort();
}

constexpr unsigned char kMarker = 0xA5;

// A host buffer: rows of `width` pixels of `pixelBytes` (the pixel plus an unused plane or not)
// and `pad` further bytes, plus one byte past the end; all of it starts as the marker.
struct HostImage {
  int width, height, pixelBytes, rowBytes;
  std::vector<unsigned char> bytes;
  HostImage(int w, int h, int pixel, int pad, unsigned char marker = kMarker)
      : width(w), height(h), pixelBytes(pixel), rowBytes(w * pixel + pad) {
    bytes.assign(std::size_t(rowBytes) * h + 1, marker);
  }
  std::byte* at(int x, int y) {
    return reinterpret_cast<std::byte*>(bytes.data()) + y * rowBytes + x * pixelBytes;
  }
  template <PixelFormat K>
  HostArray<K> array() {
    return HostArray<K>(bytes.data(), width, height, rowBytes, pixelBytes);
  }
};

template <class Pixel>
void FillPixels(HostImage& image, FuzzInput& in) {
  using T = typename Pixel::Element;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int e = 0; e < Pixel::kElements; ++e) {
        const std::uint8_t b = in.byte();
        T value;
        if constexpr (Pixel::kIsFloat) {
          value = static_cast<T>(b / 128.0f);  // 0 .. 2: light above white included
        } else {
          value = static_cast<T>(b * Pixel::kMaxValue / 255);
        }
        store_element<T>(image.at(x, y) + e * sizeof(T), value);
      }
    }
  }
}

// A second marker: an output byte that holds kMarker after a render into an image filled with it
// and kOtherMarker after the same render into one filled with that was not written.
constexpr unsigned char kOtherMarker = 0x5A;

// Every element byte of every pixel was written by one of the two renders.
template <class Pixel>
bool WholeOutputWritten(const HostImage& first, const HostImage& second) {
  constexpr int kPixel = int(Pixel::kElements * sizeof(typename Pixel::Element));
  for (int y = 0; y < first.height; ++y) {
    for (int x = 0; x < first.width; ++x) {
      for (int b = 0; b < kPixel; ++b) {
        const std::size_t at = std::size_t(y) * first.rowBytes + std::size_t(x) * first.pixelBytes + b;
        if (first.bytes[at] == kMarker && second.bytes[at] == kOtherMarker) return false;
      }
    }
  }
  return true;
}

template <class Pixel>
bool OutsideIntact(const HostImage& image) {
  constexpr int kPixel = int(Pixel::kElements * sizeof(typename Pixel::Element));
  for (int y = 0; y < image.height; ++y) {
    const unsigned char* row = image.bytes.data() + std::size_t(y) * image.rowBytes;
    for (int x = 0; x < image.width; ++x) {
      for (int b = kPixel; b < image.pixelBytes; ++b) {
        if (row[x * image.pixelBytes + b] != kMarker) return false;
      }
    }
    for (int b = image.width * image.pixelBytes; b < image.rowBytes; ++b) {
      if (row[b] != kMarker) return false;
    }
  }
  return image.bytes.back() == kMarker;
}

template <class Pixel>
bool AllFinite(HostImage& image) {
  using T = typename Pixel::Element;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int e = 0; e < Pixel::kElements; ++e) {
        if (!std::isfinite(static_cast<double>(load_element<T>(image.at(x, y) + e * sizeof(T)))))
          return false;
      }
    }
  }
  return true;
}

// Every field from the input, as any value of its type.
inline RenderInputs RawInputs(FuzzInput& in) {
  RenderInputs r;
  r.selectionIs = in.any_int();
  r.show = in.any_int();
  r.radius = in.any_double();
  r.gammaCorrection = in.byte() & 1;
  r.irisFacets = in.any_int();
  r.irisAngle = in.any_double();
  r.irisRoundFacets = in.any_double();
  r.irisBorder = in.any_double();
  r.irisBorderBrightness = in.any_double();
  r.irisAspect = in.any_double();
  r.irisSoftness = in.any_double();
  r.depthInvert = in.byte() & 1;
  r.depthCurve = in.any_double();
  r.focalPoint = in.any_double();
  r.highlightPreservative = in.any_double();
  r.highlightAdditive = in.any_double();
  r.highlightSelectionLow = in.any_double();
  r.highlightSelectionHigh = in.any_double();
  r.highlightSelectionSoften = in.any_double();
  r.highlightSelectionClimax = in.any_double();
  r.outside = in.any_int();
  for (double& c : r.colorOutside) c = in.any_double();
  r.scaleX = in.any_int();
  r.scaleY = in.any_int();
  r.previewLevel = in.any_int();
  return r;
}

// The same values offered to the plug-in's parameters as a preset or script would set them,
// validated, and read back as the plug-in reads them for a render.
inline RenderInputs ModelInputs(FuzzInput& in) {
  FilterParameters f;
  f.SelectionIs.SetValue(in.any_int());
  f.Show.SetValue(in.any_int());
  f.Radius.SetValue(in.any_double());
  f.GammaCorrection.SetValue(in.byte() & 1);
  f.IrisFacets.SetValue(in.any_int());
  for (pfParameterFloat* p : {&f.IrisAngle, &f.IrisRoundFacets, &f.IrisBorder, &f.IrisBorderBrightness,
                              &f.IrisAspect, &f.IrisSoftness})
    p->SetValue(in.any_double());
  f.DepthInvert.SetValue(in.byte() & 1);
  for (pfParameterFloat* p : {&f.DepthCurve, &f.FocalPoint, &f.HighlightPreservative, &f.HighlightAdditive,
                              &f.HighlightSelectionLow, &f.HighlightSelectionHigh,
                              &f.HighlightSelectionSoften, &f.HighlightSelectionClimax})
    p->SetValue(in.any_double());
  f.Outside.SetValue(in.any_int());
  const double red = in.any_double(), green = in.any_double(), blue = in.any_double();
  f.ColorOutside.SetValue(red, green, blue);
  f.list.ValidateAll();

  RenderInputs r;
  r.selectionIs = f.SelectionIs.GetValue();
  r.show = f.Show.GetValue();
  r.radius = f.Radius.GetValue();
  r.gammaCorrection = f.GammaCorrection.GetValue();
  r.irisFacets = f.IrisFacets.GetValue();
  r.irisAngle = f.IrisAngle.GetValue();
  r.irisRoundFacets = f.IrisRoundFacets.GetValue();
  r.irisBorder = f.IrisBorder.GetValue();
  r.irisBorderBrightness = f.IrisBorderBrightness.GetValue();
  r.irisAspect = f.IrisAspect.GetValue();
  r.irisSoftness = f.IrisSoftness.GetValue();
  r.depthInvert = f.DepthInvert.GetValue();
  r.depthCurve = f.DepthCurve.GetValue();
  r.focalPoint = f.FocalPoint.GetValue();
  r.highlightPreservative = f.HighlightPreservative.GetValue();
  r.highlightAdditive = f.HighlightAdditive.GetValue();
  r.highlightSelectionLow = f.HighlightSelectionLow.GetValue();
  r.highlightSelectionHigh = f.HighlightSelectionHigh.GetValue();
  r.highlightSelectionSoften = f.HighlightSelectionSoften.GetValue();
  r.highlightSelectionClimax = f.HighlightSelectionClimax.GetValue();
  r.outside = f.Outside.GetValue();
  f.ColorOutside.GetValue(r.colorOutside[0], r.colorOutside[1], r.colorOutside[2]);
  // The host's reduction of a preview (whole image over delivered size) and the preview level.
  r.scaleX = in.in_range(1, 16);
  r.scaleY = in.in_range(1, 16);
  r.previewLevel = in.in_range(0, 3);
  return r;
}

// With DV_FUZZ_VERBOSE set, each render's choices go to the standard error stream first, and its
// status after it.
inline void Describe(PixelFormat format, const RenderInputs& r, int width, int height, int pixelBytes,
                     int pad, bool mask, int threads, int refuse, long cancel, std::size_t cap) {
  if (std::getenv("DV_FUZZ_VERBOSE") == nullptr) return;
  std::fprintf(
      stderr,
      "format %d, %d x %d, pixel %d bytes, pad %d, mask %d, threads %d, refuse %d, cancel %ld, cap %zu\n"
      "selectionIs %d show %d radius %.17g gamma %d facets %d angle %.17g round %.17g border %.17g "
      "borderBrightness %.17g aspect %.17g softness %.17g depthInvert %d depthCurve %.17g "
      "focalPoint %.17g preservative %.17g additive %.17g selLow %.17g selHigh %.17g "
      "selSoften %.17g selClimax %.17g outside %d colour %.17g %.17g %.17g scale %d %d level %d\n",
      format_index(format), width, height, pixelBytes, pad, mask, threads, refuse, cancel, cap, r.selectionIs,
      r.show, r.radius, r.gammaCorrection, r.irisFacets, r.irisAngle, r.irisRoundFacets, r.irisBorder,
      r.irisBorderBrightness, r.irisAspect, r.irisSoftness, r.depthInvert, r.depthCurve, r.focalPoint,
      r.highlightPreservative, r.highlightAdditive, r.highlightSelectionLow, r.highlightSelectionHigh,
      r.highlightSelectionSoften, r.highlightSelectionClimax, r.outside, r.colorOutside[0], r.colorOutside[1],
      r.colorOutside[2], r.scaleX, r.scaleY, r.previewLevel);
}

template <PixelFormat K>
void RenderOne(FuzzInput& in, bool raw) {
  using Pixel = HostPixelOf<K>;
  RenderInputs inputs = raw ? RawInputs(in) : ModelInputs(in);

  const int width = in.in_range(1, 9), height = in.in_range(1, 9);
  const int pad = 2 * in.in_range(0, 3) + 1;  // odd, so that rows are not aligned
  const int pixelBytes =
      static_cast<int>(sizeof(typename Pixel::Element)) * (Pixel::kElements + in.in_range(0, 1));
  const bool withMask = in.byte() & 1;
  const int threads = in.in_range(1, 3);
  const int refuse = in.byte() < 224 ? 0 : in.in_range(1, 64);
  const long cancel = in.byte() < 224 ? 0 : in.in_range(1, 64);
  const std::size_t cap = std::size_t{1} << in.in_range(8, 28);  // 256 bytes .. 256 MiB held at once

  Describe(K, inputs, width, height, pixelBytes, pad, withMask, threads, refuse, cancel, cap);

  HostImage source(width, height, pixelBytes, pad), destination(width, height, pixelBytes, pad);
  FillPixels<Pixel>(source, in);
  std::vector<unsigned char> depth(std::size_t(width) * height);
  for (unsigned char& d : depth) d = in.byte();
  MaskArray mask = withMask ? MaskArray(depth.data(), width, height, width, true, 1) : MaskArray{};
  const std::vector<unsigned char> sourceBefore = source.bytes;
  const std::vector<unsigned char> depthBefore = depth;

  // What the parameter model gives must pass the entry's check untouched: a bound of the check
  // that differs from the model's would change or refuse a render a user can ask for. Without a
  // depth map the plug-in's View list has its four entries only, which its validation clamps to.
  if (!raw) {
    const bool depthPath = withMask && inputs.selectionIs == 1;
    if (!depthPath) inputs.show = std::min(inputs.show, kUniformPathViews);
    RenderInputs checked = inputs;
    if (check_render_inputs(checked, width, height, withMask ? width : 0, withMask ? height : 0, depthPath) !=
            status::kNoError ||
        !(checked == inputs))
      Fail("the entry's check changed what the parameter model gave", K, status::kNoError);
  }

  const auto render = [&](HostImage& into) {
    CappedHost host(threads, cap);
    host.refuse_allocation(refuse);
    host.cancel_at_progress(cancel);
    const StatusCode result = Render<K>(&host, inputs, source.array<K>(), into.array<K>(), mask);
    if (host.live_blocks() != 0) Fail("blocks not given back", K, result);
    if (!host.progress_in_range()) Fail("progress out of range", K, result);
    return result;
  };
  const StatusCode status = render(destination);
  if (std::getenv("DV_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "status %d\n", status);
  // Raw values that no parameter can hold may be refused at the entry, with nothing written.
  const bool refused = raw && status == status::kBadParameters;
  if (status != status::kNoError && status != status::kOutOfMemory && status != status::kCancelled &&
      !refused)
    Fail("neither a picture nor a clean status", K, status);
  if (refused && destination.bytes != std::vector<unsigned char>(destination.bytes.size(), kMarker))
    Fail("a refused render wrote the output", K, status);
  if (source.bytes != sourceBefore || depth != depthBefore) Fail("the source was written", K, status);
  if (!OutsideIntact<Pixel>(destination)) Fail("a byte outside the output's pixels was written", K, status);
  if constexpr (Pixel::kIsFloat) {
    if (status == status::kNoError && !AllFinite<Pixel>(destination)) Fail("a non-finite element", K, status);
  }
  // Success means the whole output holds the picture: the same render into an output of another
  // marker shows every byte that neither run wrote (a second run that cancels or runs short of
  // memory shows nothing).
  if (status == status::kNoError) {
    HostImage again(width, height, pixelBytes, pad, kOtherMarker);
    if (render(again) == status::kNoError && !WholeOutputWritten<Pixel>(destination, again))
      Fail("a render succeeded without writing its whole output", K, status);
  }
}

using RenderFunction = void (*)(FuzzInput&, bool);
constexpr auto kRenders = format_table([]<PixelFormat K>() -> RenderFunction { return &RenderOne<K>; });

}  // namespace render_fuzz

// One render from the input: its first byte chooses the format.
inline int FuzzRender(const std::uint8_t* data, std::size_t size, bool raw) {
  FuzzInput in(data, size);
  render_fuzz::kRenders[in.byte() % kFormatCount](in, raw);
  return 0;
}
