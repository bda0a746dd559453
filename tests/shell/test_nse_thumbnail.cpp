#include <gtest/gtest.h>

#include "shell/nse/NSEThumbnail.h"

namespace {

TEST(NseThumbnail, SourceIsScaledToFitAndCentredKeepingItsShape) {
  struct Case {
    int sw, sh, w, h;
    int x, y, width, height;
  } cases[] = {
      {32, 16, 96, 96, 0, 24, 96, 48},    // wide source: full width, centred vertically
      {16, 32, 96, 96, 24, 0, 48, 96},    // tall source: full height, centred horizontally
      {50, 50, 120, 80, 20, 0, 80, 80},   // square into a wide frame
      {3, 1, 10, 10, 0, 3, 10, 3},        // rounding towards zero
      {100, 100, 100, 100, 0, 0, 100, 100},
      {0, 16, 96, 96, 0, 0, 0, 0},        // degenerate sizes: nothing drawn, no division by zero
      {16, 0, 96, 96, 0, 0, 0, 0},
      {16, 16, 0, 96, 0, 0, 0, 0},
      {-5, 16, 96, 96, 0, 0, 0, 0},
      {2000000000, 1, 65535, 65535, 0, 32767, 65535, 0},  // no overflow in the comparison
  };
  for (const Case& c : cases) {
    const auto p = nse::FitThumbnail(c.sw, c.sh, c.w, c.h);
    EXPECT_EQ(p.x, c.x) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.y) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
    EXPECT_EQ(p.width, c.width) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.height) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
  }
}

}  // namespace
