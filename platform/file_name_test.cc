// Tests of file_name.
#include <gtest/gtest.h>

TEST(Placeholder, file_name_test) {}
