/*
 * Checks that a backslash counts as a path separator.
 */
#include <gtest/gtest.h>

#include "dos/dos.h"

TEST(Dos, Separators) { EXPECT_TRUE(vek::dos::is_sep('\\')); }
