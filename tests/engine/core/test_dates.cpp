#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/vroDates.h"

using namespace vro;

TEST(Dates, ZeroAndInvalidDosDatesGiveFirstMinuteOf1980) {
  const uint32_t day1 = 0x0021u << 16;  // 1 January 1980
  const uint32_t cases[] = {0,
                            0x00000001,                      // day 0, month 0
                            (13u << 21) | (1u << 16),        // month 13
                            day1 | (30u << 11),              // hour 30
                            day1 | (60u << 5),               // minute 60
                            day1 | 30u,                      // second 60
                            (1u << 25) | (2u << 21) | (29u << 16)};  // 29 Feb 1981
  for (uint32_t dos : cases) {
    SCOPED_TRACE(dos);
    EXPECT_NEAR(DosToDateTime(dos), 29221.000694, 1e-6);
  }
  const DateParts p = DecodeDateTime(DosToDateTime(0));
  EXPECT_EQ(p.Year, 1980);
  EXPECT_EQ(p.Month, 1);
  EXPECT_EQ(p.Day, 1);
  EXPECT_EQ(p.Hour, 0);
  EXPECT_EQ(p.Minute, 1);
}

TEST(Dates, DosRoundTrip) {
  struct Case {
    int y, mo, d, h, mi, s;
  };
  const Case cases[] = {{1980, 1, 1, 0, 0, 0},   {1999, 12, 31, 23, 59, 58},
                        {2000, 2, 29, 12, 0, 0}, {2024, 7, 15, 8, 30, 44},
                        {2107, 12, 31, 23, 59, 58}};
  for (const Case& c : cases) {
    const uint32_t dos = static_cast<uint32_t>(c.y - 1980) << 25 | c.mo << 21 | c.d << 16 |
                         c.h << 11 | c.mi << 5 | c.s / 2;
    const TDateTime dt = DosToDateTime(dos);
    EXPECT_DOUBLE_EQ(dt, EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(DateTimeToDos(dt), dos);
  }
  // Known TDateTime values: 1900-01-01 is day 2; 2000-01-01 12:00 is 36526.5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
  // Odd seconds are truncated to even; years outside the DOS range give 0.
  EXPECT_EQ(DateTimeToDos(EncodeDateTime(2001, 1, 1, 0, 0, 59)) & 0x1F, 29u);
  EXPECT_EQ(DateTimeToDos(EncodeDateTime(1979, 12, 31)), 0u);
  EXPECT_EQ(DateTimeToDos(EncodeDateTime(2108, 1, 1)), 0u);
}

TEST(Dates, UnixAndLocalTimeAgree) {
  const int64_t samples[] = {0, 315532800, 951782400, 1700000000, 4102444800};
  for (int64_t t : samples) {
    SCOPED_TRACE(t);
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(t)), t);
  }
  // Whole days apart in UTC stay whole days apart in local time away from DST changes.
  EXPECT_NEAR(UnixToDateTime(1700000000 + 86400) - UnixToDateTime(1700000000), 1.0, 1.0 / 24 + 1e-9);
  // DOS times have two-second resolution.
  EXPECT_EQ(DosToUnix(UnixToDos(1700000001)), 1700000000);
  EXPECT_GT(Now(), EncodeDateTime(2020, 1, 1));
}
