/*
 * Registers one Maths test whose single check always holds.
 */
#include <gtest/gtest.h>

#include "render/maths.h"

TEST(Maths, Placeholder) {
  EXPECT_TRUE(true);
}
