// Tests of text_input.
#include <gtest/gtest.h>

TEST(Placeholder, text_input_test) {}
