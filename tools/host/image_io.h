// Reading and writing PNG and TIFF files through Windows' imaging component.
//
// Reading gives an image of 8 bits (gray, gray + alpha becomes RGBA, RGB, RGBA) or, for files of
// 16 bits per channel, of 16 bits with samples scaled to 0..32768. A palette image becomes RGB
// (RGBA where an entry is transparent), gray of 1, 2 or 4 bits 8-bit gray (v x 255 / (2^b - 1)),
// CMYK RGB without a colour profile (R = (1 - C)(1 - K)); a file of several pages gives its first.
// Writing takes 8- or 16-bit images; the format follows the file name's extension (.png, .tif,
// .tiff). PNG files get 8 bits per channel, TIFF files keep 16; a result keeps its channels, but
// gray + alpha is written as RGBA (which Wine's TIFF reader reads). The file is written, with every
// write checked, under a temporary name beside it (temporary_name) and renamed into place only when
// every byte is on disk; a write that fails (a full disk) is an error and leaves an earlier file
// of that name as it was. A link given as the path is written through: the file it leads to is
// replaced that way, in that file's folder, and the link stays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/host_image.h"

namespace dvhost {

enum class ImageFormat { kUnknown, kPng, kTiff };
ImageFormat format_of(const std::wstring& path);

// On failure `image` is left as it was and `error` says why, without the file name: a folder, an
// empty file, one cut short, one too large for this host, a TIFF layout that is not read (JPEG
// compression, separate colour planes, gray with alpha), else the imaging component's code. On
// success `notes` holds a line for each thing a user should know of what was read, without the
// file name: a file of several pages (the first is read), CMYK read as RGB.
bool read_image(const std::wstring& path, HostImage& image, std::string& error,
                std::vector<std::string>& notes);
bool read_image(const std::wstring& path, HostImage& image, std::string& error);
// Reads any image that read_image reads as 8-bit gray: 16-bit samples go to their nearest 8-bit
// value, round(v * 255 / 65535); colour to round(0.2126 R + 0.7152 G + 0.0722 B); alpha is
// ignored.
bool read_gray8(const std::wstring& path, HostImage& image, std::string& error,
                std::vector<std::string>& notes);
bool read_gray8(const std::wstring& path, HostImage& image, std::string& error);
bool write_image(const std::wstring& path, const HostImage& image, std::string& error);
// The same, on a disk that takes `room` bytes before it is full (for tests of a full disk).
constexpr std::uint64_t kUnlimitedRoom = ~std::uint64_t{0};
bool write_image(const std::wstring& path, const HostImage& image, std::string& error, std::uint64_t room);
// The name a file is written under before it is renamed into place: PATH.part.
std::wstring temporary_name(const std::wstring& path);

// 16-bit samples: 0..65535 in files, 0..32768 in the host.
std::uint16_t to_host16(std::uint16_t file_value);
std::uint16_t to_file16(std::uint16_t host_value);

}  // namespace dvhost
