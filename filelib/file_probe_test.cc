// Tests of file_probe.
#include <gtest/gtest.h>

TEST(Placeholder, file_probe_test) {}
