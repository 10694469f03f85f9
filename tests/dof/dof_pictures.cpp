// Writes the depth path's views of a generated scene as PPM pictures, to look at:
//   dof_pictures OUTPUT_FOLDER [REFERENCE_FOLDER]
// With a reference folder (the pictures of another build, the native one) it also compares every
// view with the reference's and fails when any sample differs by more than one step: the 32-bit
// module must give the native build's pixels.
// The scene: coloured stripes and a subject in the middle distance, small bright lights as
// highlights, and a depth map rising from the top row to the bottom row, with the subject at the
// focal point. One picture per Show value, named show1.ppm .. show7.ppm, and the input as
// input.ppm.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

bool write_ppm(const std::string& path, const std::vector<unsigned char>& rgb, int w, int h) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", w, h);
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
  return std::fclose(file) == 0 && ok;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The largest difference of two pictures of the same header; -1 when they cannot be compared.
int largest_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.empty() || a.size() != b.size()) return -1;
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: dof_pictures OUTPUT_FOLDER [REFERENCE_FOLDER]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string reference = argc == 3 ? argv[2] : "";
  bool same = true;
  constexpr int W = 480, H = 320;
  std::vector<unsigned char> image(std::size_t(W) * H * 3), depth(std::size_t(W) * H);
  unsigned seed = 7;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      unsigned char* p = &image[(std::size_t(y) * W + x) * 3];
      const bool stripe = ((x / 24) + (y / 24)) % 2 == 0;
      p[0] = static_cast<unsigned char>(stripe ? 170 : 40);
      p[1] = static_cast<unsigned char>(60 + y * 100 / H);
      p[2] = static_cast<unsigned char>(stripe ? 60 : 150);
      depth[std::size_t(y) * W + x] = static_cast<unsigned char>(y * 255 / (H - 1));
      // The subject: a disc at the focal depth.
      if ((x - 300) * (x - 300) + (y - 150) * (y - 150) < 50 * 50) {
        p[0] = 230;
        p[1] = 200;
        p[2] = 40;
        depth[std::size_t(y) * W + x] = 200;
      }
    }
  }
  for (int i = 0; i < 140; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int x = 2 + int((seed >> 8) % (W - 4));
    seed = seed * 1103515245u + 12345u;
    const int y = 2 + int((seed >> 8) % (H - 4));
    for (int d = 0; d < 4; ++d) {
      unsigned char* p = &image[(std::size_t(y + d / 2) * W + x + d % 2) * 3];
      p[0] = 255;
      p[1] = 250;
      p[2] = 230;
    }
  }
  if (!write_ppm(folder + "/input.ppm", image, W, H)) return 1;
  TalvenmarkHost host("Pictures", "Dunoveil", 1, 0, 0, "pictures");
  for (int show = 1; show <= 7; ++show) {
    RenderInputs in;
    in.show = show;
    in.radius = 12.0;
    in.focalPoint = 199.0;  // the subject's level (byte 200 gives level 199)
    in.irisFacets = 6;
    in.irisRoundFacets = 0.3;
    in.irisBorder = 0.2;
    in.irisBorderBrightness = 0.3;
    in.highlightPreservative = 5.0;
    std::vector<unsigned char> out(image.size(), 0);
    const StatusCode status =
        Render<PixelFormat::kRGBU8>(&host, in, HostArray<PixelFormat::kRGBU8>(image.data(), W, H, W * 3, 3),
                                    HostArray<PixelFormat::kRGBU8>(out.data(), W, H, W * 3, 3),
                                    MaskArray(depth.data(), W, H, W, true, 1));
    if (status != host.GetNoErrorCode()) {
      std::fprintf(stderr, "show %d: status %d\n", show, status);
      return 1;
    }
    const std::string name = "/show" + std::to_string(show) + ".ppm";
    if (!write_ppm(folder + name, out, W, H)) return 1;
    if (!reference.empty()) {
      const int difference = largest_difference(read_file(folder + name), read_file(reference + name));
      std::printf("show %d: largest difference from the reference %d\n", show, difference);
      same = same && difference >= 0 && difference <= 1;
    }
  }
  return same ? 0 : 1;
}
