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

// An uncompressed little-endian TIFF in one strip, alpha unassociated; like write_raw_png. Gray
// is stored black is zero, or white is zero when `white_is_zero` (the samples as given).
inline bool write_raw_tiff_of(const std::wstring& path, std::uint32_t width, std::uint32_t height,
                              int channels, int bits, const std::vector<std::uint16_t>& samples,
                              bool white_is_zero) {
  using namespace raw_files;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const bool alpha = channels == 2 || channels == 4;
  const int entry_count = 11;
  const std::uint32_t bits_at = 8 + 2 + entry_count * 12 + 4;
  const std::uint32_t data_at = bits_at + (channels > 1 ? 2 * channels : 0);
  const std::uint64_t claimed = (std::uint64_t(width) * channels * bits + 7) / 8 * height;
  const Entry entries[entry_count] = {
      {256, 4, 1, width},   // width
      {257, 4, 1, height},  // height
      {258, 3, std::uint32_t(channels), channels > 1 ? bits_at : std::uint32_t(bits)},
      {259, 3, 1, 1},  // no compression
      {262, 3, 1,
       channels >= 3   ? 2u
       : white_is_zero ? 0u
                       : 1u},                            // RGB, black or white is zero
      {273, 4, 1, data_at},                              // strip offset
      {277, 3, 1, std::uint32_t(channels)},              // samples per pixel
      {278, 4, 1, height},                               // rows per strip
      {279, 4, 1, static_cast<std::uint32_t>(claimed)},  // strip bytes (as claimed)
      {284, 3, 1, 1},                                    // interleaved
      {alpha ? std::uint16_t(338) : std::uint16_t(339), 3, 1, alpha ? 2u : 1u},  // alpha / unsigned
  };
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0};
  put32le(file, 8);
  put16le(file, entry_count);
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
  put32le(file, 0);
  if (channels > 1) {
    for (int c = 0; c < channels; ++c) put16le(file, std::uint32_t(bits));
  }
  const std::size_t row_samples = std::size_t(width) * channels;
  for (std::size_t i = 0; i < samples.size(); i += row_samples)
    put_row(file, samples.data() + i, std::min(row_samples, samples.size() - i), bits, false);
  if (samples.empty()) file.resize(file.size() + 16, 0);
  return save(path, file);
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
