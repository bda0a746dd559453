/*
 * Checks that MessageText returns the table text for known numbers and a fallback text for unknown
 * ones, and that E_RAISE carries both.
 */
#include <gtest/gtest.h>

#include "engine/core/vroError.h"

TEST(Messages, TableTextsAndUnknownNumbers) {
  EXPECT_STREQ(MessageText(25101), "64 bit hearder");
  EXPECT_STREQ(MessageText(25443), "User canceled");
  EXPECT_STREQ(MessageText(26899), "Directory does not exist... Create?");
  EXPECT_STREQ(MessageText(12345), "Unknown error");
  E_RAISE e(25151, "a.txt");
  EXPECT_STREQ(e.what(), "File fails CRC check");
  EXPECT_EQ(e.ECode, 25151);
}
