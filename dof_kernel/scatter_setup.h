// Pass 5 of the tile kernel, per kernel form (the pixels come through the format's codec): every working-area
// pixel becomes a ScatterRecord (its colour premultiplied and decoded, its own blur level and, with
// highlights, its highlight weight) queued at the first pixel that its iris reaches.
#pragma once

#include <algorithm>

#include "dof_kernel/kernel.h"
#include "dof_kernel/pixel_channels.h"
#include "effect/highlight_weight.h"
#include "effect/rec709.h"
#include "imaging/edge_mode.h"
#include "imaging/pixel_codec.h"

struct ScatterInputs {
  const PixelCodec* codec = nullptr;  // the source's format
  PixelView source;
  PixelView highlightSource;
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

// The columns c of the working area whose image position g.left() + c lies in [0, width) once
// `shift` is added: [*first, *end), empty when none does.
inline void inside_columns(const TileGeometry& g, std::int64_t shift, std::int64_t width, std::int32_t* first,
                           std::int32_t* end) {
  const std::int64_t left = std::int64_t{g.left()} + shift;
  const std::int64_t a = std::clamp<std::int64_t>(-left, 0, g.W);
  const std::int64_t b = std::clamp<std::int64_t>(width - left, 0, g.W);
  *first = static_cast<std::int32_t>(a);
  *end = static_cast<std::int32_t>(std::max(a, b));
}

// The pixels of each row are read with one codec call for the columns inside the source (and one
// for those inside the highlight source), straight into the row's records; only the columns that
// an edge mode maps back into the image are read one by one.
template <class Form, bool Highlights>
[[nodiscard]] StatusCode scatter_setup(const TileGeometry& g, const ScatterInputs& in,
                                       const LevelInputs& levels, const ChunkScratch& s,
                                       KernelProgress& progress) {
  constexpr int C = Form::kCount;
  using Record = ScatterRecord<C>;
  static_assert(sizeof(Record) % sizeof(float) == 0);
  constexpr std::ptrdiff_t kStride = sizeof(Record) / sizeof(float);  // from one record's floats to the next
  Record* const records = static_cast<Record*>(s.records);
  const PixelCodec& codec = *in.codec;
  const double max = codec.maxValue;
  const double highlightFactor = codec.inverseMax;
  const auto isMapped = [](EdgeMode mode) { return mode >= 1 && mode <= 3; };
  std::int32_t runFirst = 0;
  std::int32_t runEnd = 0;
  inside_columns(g, 0, in.source.width, &runFirst, &runEnd);
  // The highlight source at the same image positions, within the source's run.
  const std::int32_t highlightShiftX = in.source.originX - in.highlightSource.originX;
  const std::int32_t highlightShiftY = in.source.originY - in.highlightSource.originY;
  std::int32_t highlightFirst = 0;
  std::int32_t highlightEnd = 0;
  if constexpr (Highlights) {
    inside_columns(g, highlightShiftX, in.highlightSource.width, &highlightFirst, &highlightEnd);
    highlightFirst = std::max(highlightFirst, runFirst);
    highlightEnd = std::max(highlightFirst, std::min(highlightEnd, runEnd));
  }
  const auto hasHighlight = [&](std::int32_t hx, std::int32_t hy) {
    return in.highlightSource.data != nullptr &&
           static_cast<std::uint32_t>(hx) < static_cast<std::uint32_t>(in.highlightSource.width) &&
           static_cast<std::uint32_t>(hy) < static_cast<std::uint32_t>(in.highlightSource.height);
  };

  PixelLevels pixelLevels(levels, g);
  for (std::int32_t y = 0; y < g.Hx; ++y) {
    pixelLevels.set_row(y);
    std::int32_t iy = g.top() + y;
    const bool insideY = MapEdgeCoordinate(iy, levels.modeY, in.source.height);
    // Every mode but the three mappings leaves an outside coordinate where it is: the pixel then
    // takes the outside colour and the image is never read there.
    const bool rowOutside = !insideY && !isMapped(levels.modeY);
    Record* const row = records + std::size_t(y) * g.W;
    if (!rowOutside && runEnd > runFirst) {
      codec.load(in.source.pixel_address(g.left() + runFirst, iy), in.source.pixelBytes, runEnd - runFirst,
                 row[runFirst].colour, kStride);
    }
    const std::int32_t hy = iy + highlightShiftY;
    const bool highlightRow = Highlights && highlightEnd > highlightFirst && hasHighlight(0, hy);
    if (highlightRow) {
      // The colours wait in the gathered lanes, which the record clears once its weight is had.
      codec.load_highlight(in.highlightSource.pixel_address(g.left() + highlightFirst + highlightShiftX, hy),
                           in.highlightSource.pixelBytes, highlightEnd - highlightFirst,
                           in.highlightSource.premultiplied, row[highlightFirst].gatheredColour, kStride);
    }
    for (std::int32_t x = 0; x < g.W; ++x) {
      std::int32_t ix = g.left() + x;
      const bool insideX = MapEdgeCoordinate(ix, levels.modeX, in.source.width);
      const bool outside = rowOutside || (!insideX && !isMapped(levels.modeX));
      Record& record = row[x];
      if constexpr (Highlights) {
        double weight = 0.0;
        const std::int32_t hx = ix + highlightShiftX;
        if (highlightRow && x >= highlightFirst && x < highlightEnd) {
          weight = hsl_weight_of_elements<Form::kColors>(in.ranges, record.gatheredColour, Form::kFloat,
                                                         highlightFactor);
        } else if (hasHighlight(hx, hy)) {
          float colours[Form::kColors];
          codec.load_highlight(in.highlightSource.pixel_address(hx, hy), 0, 1,
                               in.highlightSource.premultiplied, colours, 0);
          weight = hsl_weight_of_elements<Form::kColors>(in.ranges, colours, Form::kFloat, highlightFactor);
        }
        record.highlightWeight = static_cast<float>(weight);
      }
      double v[C];
      if (outside) {
        for (int c = 0; c < C; ++c) v[c] = in.outside[c];
      } else {
        if (x < runFirst || x >= runEnd) {
          codec.load(in.source.pixel_address(ix, iy), 0, 1, record.colour, 0);
        }
        for (int c = 0; c < C; ++c) v[c] = static_cast<double>(record.colour[c]);
        if constexpr (Form::kAlpha) {
          if (!in.source.premultiplied) {
            const double f = Form::kFloat ? v[C - 1] : v[C - 1] * (1.0 / max);
            for (int c = 0; c < Form::kColors; ++c) v[c] *= f;
          }
        }
      }
      if (in.decode) {
        for (int c = 0; c < Form::kColors; ++c) {
          if constexpr (Form::kFloat) {
            v[c] = decode_rec709(v[c]);
          } else {
            const double value = scatter_detail::table_value(v[c], max);
            v[c] = in.decodeTable[table_index(value, 1.0 / max)];
          }
        }
      }
      const std::int32_t index = y * g.W + x;
      for (int c = 0; c < C; ++c) {
        record.colour[c] = static_cast<float>(v[c]);
        record.gatheredColour[c] = 0.0f;
      }
      record.colour[C] = 1.0f;
      record.gatheredWeight = 0.0f;
      record.x = x;
      record.y = y;
      const std::uint8_t level = pixelLevels.at(x);
      record.level = level;
      queue_at_first_row(record, index, levels.spans[level], x, y, g, s.listHeads);
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}
