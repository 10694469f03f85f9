// Image files written byte by byte, for what the imaging component does not write: 16-bit PNG
// (its encoder garbles them), samples exactly as given (0..65535, not the host's range), and
// headers that claim a size the data does not have.
//
// Samples are interleaved, rows top first, channels gray, gray + alpha, RGB or RGBA; 16-bit
// samples are given as numbers and stored in each format's byte order; samples of fewer than 8
// bits (gray, or palette indices) are packed from the high bits, each row from a whole byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dvtest {

namespace raw_files {

inline void put32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
inline void put16le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16le(out, v & 0xffff);
  put16le(out, v >> 16);
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  put32be(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) blocks.
inline std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t size = std::min<std::size_t>(data.size() - at, 65535);
    out.push_back(at + size == data.size() ? 1 : 0);
    put16le(out, static_cast<std::uint32_t>(size));
    put16le(out, static_cast<std::uint32_t>(~size & 0xffff));
    out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + size));
    at += size;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32be(out, (b << 16) | a);
  return out;
}

inline bool save(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The samples of one row as stored: 16 bits high byte first (big) or low byte first, fewer than
// 8 bits packed from the high bits.
inline void put_row(std::vector<std::uint8_t>& out, const std::uint16_t* samples, std::size_t count, int bits,
                    bool big) {
  if (bits < 8) {
    for (std::size_t i = 0; i < count; i += std::size_t(8 / bits)) {
      unsigned byte = 0;
      for (std::size_t j = 0; j < std::size_t(8 / bits); ++j)
        byte |= (i + j < count ? samples[i + j] : 0u) << (8 - bits * int(j + 1));
      out.push_back(static_cast<std::uint8_t>(byte));
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (bits == 16 && big) out.push_back(static_cast<std::uint8_t>(samples[i] >> 8));
    out.push_back(static_cast<std::uint8_t>(samples[i]));
    if (bits == 16 && !big) out.push_back(static_cast<std::uint8_t>(samples[i] >> 8));
  }
}

}  // namespace raw_files

// A PNG of `samples` (width x height x channels of `bits` bits); with fewer samples than the
// header claims, the data holds only those (a file that lies about its size).
// `palette` (RGBA entries) makes it a palette image of one index sample per pixel, with a
// transparency chunk when an entry's alpha is not 255.
inline bool write_raw_png_of(const std::wstring& path, std::uint32_t width, std::uint32_t height,
                             int channels, int bits, const std::vector<std::uint16_t>& samples,
                             const std::vector<std::array<std::uint8_t, 4>>& palette) {
  using namespace raw_files;
  const std::uint8_t colour_type[] = {0, 0, 4, 2, 6};  // by channel count
  std::vector<std::uint8_t> header;
  put32be(header, width);
  put32be(header, height);
  header.insert(header.end(), {static_cast<std::uint8_t>(bits),
                               palette.empty() ? colour_type[channels] : std::uint8_t{3}, 0, 0, 0});
  std::vector<std::uint8_t> rows;
  const std::size_t row_samples = std::size_t(width) * channels;
  for (std::size_t i = 0; i < samples.size(); i += row_samples) {
    rows.push_back(0);  // filter: none
    put_row(rows, samples.data() + i, std::min(row_samples, samples.size() - i), bits, true);
  }
  if (rows.empty()) rows.assign(16, 0);
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  chunk(file, "IHDR", header);
  if (!palette.empty()) {
    std::vector<std::uint8_t> colours, alphas;
    for (const auto& entry : palette) {
      colours.insert(colours.end(), entry.begin(), entry.begin() + 3);
      alphas.push_back(entry[3]);
    }
    chunk(file, "PLTE", colours);
    if (std::any_of(alphas.begin(), alphas.end(), [](std::uint8_t a) { return a != 255; }))
      chunk(file, "tRNS", alphas);
  }
  chunk(file, "IDAT", zlib_stored(rows));
  chunk(file, "IEND", {});
  return save(path, file);
}

// How write_raw_tiff_as lays a TIFF out.
struct TiffLayout {
  bool white_is_zero = false;     // gray stored white is zero (the samples as given)
  bool cmyk = false;              // 4 channels of ink (C, M, Y, K), or 5 with alpha
  std::uint16_t compression = 1;  // the tag as stored; the data stays uncompressed
  bool planar = false;            // each channel in a strip of its own, one after the other
  int pages = 1;                  // the same image again in each further directory
  std::size_t cut = 0;            // bytes left off the end of the file
};

// A little-endian TIFF, alpha unassociated, rows in one strip (or one strip a channel); like
// write_raw_png.
inline bool write_raw_tiff_as(const std::wstring& path, std::uint32_t width, std::uint32_t height,
                              int channels, int bits, const std::vector<std::uint16_t>& samples,
                              const TiffLayout& layout) {
  using namespace raw_files;
  const bool alpha = layout.cmyk ? channels == 5 : channels == 2 || channels == 4;
  const std::uint32_t photometric = layout.cmyk ? 5u : channels >= 3 ? 2u : layout.white_is_zero ? 0u : 1u;
  const std::uint32_t strips = layout.planar ? std::uint32_t(channels) : 1u;
  // Bytes of the pixel data as the header claims it, and as stored (all samples given).
  const std::uint64_t claimed = (std::uint64_t(width) * channels * bits + 7) / 8 * height;
  std::vector<std::uint8_t> data;
  if (layout.planar) {
    for (int c = 0; c < channels; ++c) {
      std::vector<std::uint16_t> plane;
      for (std::size_t i = std::size_t(c); i < samples.size(); i += std::size_t(channels))
        plane.push_back(samples[i]);
      put_row(data, plane.data(), plane.size(), bits, false);
    }
  } else {
    const std::size_t row_samples = std::size_t(width) * channels;
    for (std::size_t i = 0; i < samples.size(); i += row_samples)
      put_row(data, samples.data() + i, std::min(row_samples, samples.size() - i), bits, false);
  }
  if (samples.empty()) data.resize(16, 0);

  std::vector<std::uint8_t> file = {'I', 'I', 42, 0};
  put32le(file, 8);
  for (int page = 0; page < layout.pages; ++page) {
    struct Entry {
      std::uint16_t tag, type;
      std::uint32_t count, value;
    };
    std::vector<Entry> entries = {
        {256, 4, 1, width},
        {257, 4, 1, height},
        {258, 3, std::uint32_t(channels), std::uint32_t(bits)},  // filled in below when an array
        {259, 3, 1, layout.compression},
        {262, 3, 1, photometric},
        {273, 4, strips, 0},  // strip offsets, filled in below
        {277, 3, 1, std::uint32_t(channels)},
        {278, 4, 1, height},
        {279, 4, strips, 0},  // strip bytes (as claimed), filled in below
        {284, 3, 1, layout.planar ? 2u : 1u},
    };
    if (layout.cmyk) entries.push_back({332, 3, 1, 1});  // ink set: CMYK
    if (alpha) entries.push_back({338, 3, 1, 2});        // extra sample: unassociated alpha
    const std::uint32_t at = static_cast<std::uint32_t>(file.size());
    const std::uint32_t arrays_at = at + 2 + std::uint32_t(entries.size()) * 12 + 4;
    const std::uint32_t bits_at = arrays_at, offsets_at = bits_at + 2 * channels,
                        counts_at = offsets_at + 4 * strips;
    const std::uint32_t data_at = counts_at + 4 * strips;
    const std::uint32_t strip_bytes = static_cast<std::uint32_t>(claimed / strips);
    for (Entry& e : entries) {
      if (e.tag == 258 && channels > 1) e.value = bits_at;
      if (e.tag == 273) e.value = strips > 1 ? offsets_at : data_at;
      if (e.tag == 279) e.value = strips > 1 ? counts_at : strip_bytes;
    }
    put16le(file, std::uint32_t(entries.size()));
    for (const Entry& e : entries) {
      put16le(file, e.tag);
      put16le(file, e.type);
      put32le(file, e.count);
      if (e.type == 3 && e.count == 1) {
        put16le(file, e.value);
        put16le(file, 0);
      } else {
        put32le(file, e.value);
      }
    }
    const bool last = page + 1 == layout.pages;
    put32le(file, last ? 0u : data_at + std::uint32_t(data.size()));
    for (int c = 0; c < channels; ++c) put16le(file, std::uint32_t(bits));
    for (std::uint32_t i = 0; i < strips; ++i) put32le(file, data_at + i * strip_bytes);
    for (std::uint32_t i = 0; i < strips; ++i) put32le(file, strip_bytes);
    file.insert(file.end(), data.begin(), data.end());
  }
  file.resize(file.size() - std::min(layout.cut, file.size()));
  return save(path, file);
}

// An uncompressed little-endian TIFF in one strip, alpha unassociated; like write_raw_png. Gray
// is stored black is zero, or white is zero when `white_is_zero` (the samples as given).
inline bool write_raw_tiff_of(const std::wstring& path, std::uint32_t width, std::uint32_t height,
                              int channels, int bits, const std::vector<std::uint16_t>& samples,
                              bool white_is_zero) {
  TiffLayout layout;
  layout.white_is_zero = white_is_zero;
  return write_raw_tiff_as(path, width, height, channels, bits, samples, layout);
}

inline bool write_raw_png(const std::wstring& path, std::uint32_t width, std::uint32_t height, int channels,
                          int bits, const std::vector<std::uint16_t>& samples) {
  return write_raw_png_of(path, width, height, channels, bits, samples, {});
}
// A palette PNG of `bits`-bit indices.
inline bool write_raw_palette_png(const std::wstring& path, std::uint32_t width, std::uint32_t height,
                                  int bits, const std::vector<std::uint16_t>& indices,
                                  const std::vector<std::array<std::uint8_t, 4>>& palette) {
  return write_raw_png_of(path, width, height, 1, bits, indices, palette);
}
inline bool write_raw_tiff(const std::wstring& path, std::uint32_t width, std::uint32_t height, int channels,
                           int bits, const std::vector<std::uint16_t>& samples) {
  return write_raw_tiff_of(path, width, height, channels, bits, samples, false);
}

}  // namespace dvtest
