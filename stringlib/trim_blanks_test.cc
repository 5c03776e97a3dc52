// Tests of trim_blanks.
#include <gtest/gtest.h>

TEST(Placeholder, trim_blanks_test) {}
