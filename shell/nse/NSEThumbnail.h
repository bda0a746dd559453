// Where a thumbnail's source picture goes inside the requested frame: scaled to fit,
// aspect ratio kept, centred. Degenerate sizes give an empty placement instead of a
// division by zero.
#pragma once
#include <cstdint>

namespace nse {

struct TThumbPlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

inline TThumbPlacement FitThumbnail(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height) {
  TThumbPlacement p;
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return p;
  // W / sw >= H / sh, compared without division: W * sh >= H * sw.
  if (int64_t{width} * sourceHeight >= int64_t{height} * sourceWidth) {
    p.height = height;
    p.width = static_cast<int32_t>(int64_t{sourceWidth} * height / sourceHeight);
  } else {
    p.width = width;
    p.height = static_cast<int32_t>(int64_t{sourceHeight} * width / sourceWidth);
  }
  p.x = (width - p.width) / 2;
  p.y = (height - p.height) / 2;
  return p;
}

}  // namespace nse
