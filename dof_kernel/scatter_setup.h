// Pass 5 of the tile kernel, per pixel format: every working-area pixel becomes a ScatterRecord
// (its colour premultiplied and decoded, its own blur level and, with highlights, its highlight
// weight) queued at the first pixel that its iris reaches.
#pragma once

#include "dof/highlight_weight.h"
#include "dof/rec709.h"
#include "dof_kernel/kernel.h"
#include "dof_kernel/pixel_channels.h"
#include "imaging/edge_mode.h"

template <class Pixel>
struct ScatterInputs {
  PixelArray<Pixel, true> source;
  PixelArray<Pixel, true> highlightSource;
  double outside[4] = {};              // the outside colour per carried channel, in the format's range
  const float* decodeTable = nullptr;  // integer formats
  bool decode = false;                 // linearise the colour channels
  HslRanges ranges;                    // with highlights
};

namespace scatter_detail {

// A value of the format's range limited to 0..max for a table lookup; NaN becomes 0.
inline double table_value(double v, double max) {
  if (!(v > 0.0)) return 0.0;
  return v > max ? max : v;
}

}  // namespace scatter_detail

// Queues record `index` (source pixel x, y of the working area, of the level whose iris is S) on
// the list of the first iris row inside the working area whose first change point lies left of
// the right edge, at that point's column (0 when it lies further left). Rows without points hold
// only their end marker and are passed over. A record that no row reaches is left unqueued.
template <class Record>
inline void queue_at_first_row(Record& record, std::int32_t index, const IrisSpans& S, std::int32_t x,
                               std::int32_t y, const TileGeometry& g, std::int32_t* listHeads) {
  std::int32_t d = S.firstRow;
  std::int32_t t = y + d;
  if (t < 0) {
    d = -y;
    t = 0;
  }
  for (; t < g.Hx && d <= S.lastRow; ++d, ++t) {
    const std::int32_t first = S.rowFirst[d + S.centreRow];
    std::int32_t c = x + S.points[first].dx;
    if (c < 0) c = 0;
    if (c < g.W) {
      record.spanPoint = first;
      std::int32_t& head = listHeads[std::size_t(t) * g.W + c];
      record.next = head;
      head = index;
      return;
    }
  }
}

template <class Pixel, bool Highlights>
[[nodiscard]] StatusCode scatter_setup(const TileGeometry& g, const ScatterInputs<Pixel>& in,
                                       const LevelInputs& levels, const ChunkScratch& s,
                                       KernelProgress& progress) {
  using Channels = KernelChannels<Pixel>;
  using T = typename Pixel::Element;
  constexpr int C = Channels::kCount;
  using Record = ScatterRecord<C>;
  Record* const records = static_cast<Record*>(s.records);
  const auto isMapped = [](EdgeMode mode) { return mode >= 1 && mode <= 3; };

  for (std::int32_t y = 0; y < g.Hx; ++y) {
    for (std::int32_t x = 0; x < g.W; ++x) {
      std::int32_t ix = g.left() + x;
      std::int32_t iy = g.top() + y;
      const bool insideX = MapEdgeCoordinate(ix, levels.modeX, in.source.width);
      const bool insideY = MapEdgeCoordinate(iy, levels.modeY, in.source.height);
      // Every mode but the three mappings leaves an outside coordinate where it is: the pixel then
      // takes the outside colour and the image is never read there.
      const bool outside = (!insideX && !isMapped(levels.modeX)) || (!insideY && !isMapped(levels.modeY));
      double v[C];
      if (outside) {
        for (int c = 0; c < C; ++c) v[c] = in.outside[c];
      } else {
        const std::byte* p = in.source.pixel_address(ix, iy);
        for (int c = 0; c < C; ++c)
          v[c] = static_cast<double>(load_element<T>(p + Channels::element(c) * sizeof(T)));
        if constexpr (Channels::kAlpha) {
          if (!in.source.premultiplied) {
            const double f = Pixel::kIsFloat ? v[C - 1] : v[C - 1] * (1.0 / Channels::kMax);
            for (int c = 0; c < Channels::kColors; ++c) v[c] *= f;
          }
        }
      }
      if (in.decode) {
        for (int c = 0; c < Channels::kColors; ++c) {
          if constexpr (Pixel::kIsFloat) {
            v[c] = decode_rec709(v[c]);
          } else {
            const double value = scatter_detail::table_value(v[c], Channels::kMax);
            v[c] = in.decodeTable[table_index(value, 1.0 / Channels::kMax)];
          }
        }
      }
      const std::int32_t index = y * g.W + x;
      Record& record = records[index];
      for (int c = 0; c < C; ++c) {
        record.colour[c] = static_cast<float>(v[c]);
        record.gathered[c] = 0.0f;
      }
      record.colour[C] = 1.0f;
      record.gathered[C] = 0.0f;
      record.x = x;
      record.y = y;
      if constexpr (Highlights) {
        double weight = 0.0;
        const std::int32_t hx = ix - in.highlightSource.originX + in.source.originX;
        const std::int32_t hy = iy - in.highlightSource.originY + in.source.originY;
        if (in.highlightSource.data != nullptr &&
            static_cast<std::uint32_t>(hx) < static_cast<std::uint32_t>(in.highlightSource.width) &&
            static_cast<std::uint32_t>(hy) < static_cast<std::uint32_t>(in.highlightSource.height)) {
          T colours[Pixel::kColors];
          highlight_colours<Pixel>(in.highlightSource.pixel_address(hx, hy), in.highlightSource.premultiplied,
                                   colours);
          weight = hsl_highlight_weight<T, Pixel::kColors, Pixel::kMaxValue>(in.ranges, colours);
        }
        record.highlightWeight = static_cast<float>(weight);
      }
      const std::uint8_t level = pixel_level(levels, g, x, y);
      record.level = level;
      queue_at_first_row(record, index, levels.spans[level], x, y, g, s.listHeads);
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}
