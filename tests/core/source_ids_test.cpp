// Source identifiers tell modules apart wherever they lie.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/source_ids.h"

namespace {

// The two bodies differ, so a linker that folds identical functions cannot give both one address.
int FirstFunctionHere() { return 1; }
int SecondFunctionHere() { return 2; }

TEST(SourceIds, OnePerModuleNeverZero) {
    uint16_t here = zel::sources::IdentifierFor(reinterpret_cast<const void *>(&FirstFunctionHere));
    uint16_t hereAgain = zel::sources::IdentifierFor(reinterpret_cast<const void *>(&SecondFunctionHere));
    // With a dynamically linked C library, puts lies outside the test program's own module.
    uint16_t libc = zel::sources::IdentifierFor(reinterpret_cast<const void *>(&std::puts));
    EXPECT_NE(here, 0);
    EXPECT_NE(libc, 0);
    EXPECT_EQ(here, hereAgain) << "two procedures of one module share its identifier";
    EXPECT_NE(here, libc) << "another module gets another identifier";
    // Asking again must not hand out a fresh identifier.
    EXPECT_EQ(zel::sources::IdentifierFor(reinterpret_cast<const void *>(&std::puts)), libc);
}

}  // namespace
