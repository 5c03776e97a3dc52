// Tests of text_output.
#include <gtest/gtest.h>

TEST(Placeholder, text_output_test) {}
