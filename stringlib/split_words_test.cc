// Tests of split_words.
#include <gtest/gtest.h>

TEST(Placeholder, split_words_test) {}
