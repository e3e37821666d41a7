/*
 * Runs the checks compiled as C from a GoogleTest case.
 */
#include <gtest/gtest.h>

#include <zel/zel.h>

extern "C" int ZelUmbrellaFromC(void);

TEST(PublicHeaders, UsableFromC) { EXPECT_EQ(ZelUmbrellaFromC(), 0); }
