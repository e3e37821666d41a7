// Running an operation with each of its allocations failing in turn: the
// check that a shortage at any point answers an error and leaves nothing
// changed (and, in the sanitizer build, nothing leaked). For the unit tests,
// which link the static library and so reach its fault injection.
#ifndef ZEL_TESTS_SUPPORT_ALLOCATION_FAILURES_H
#define ZEL_TESTS_SUPPORT_ALLOCATION_FAILURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/memory_internal.h"

namespace zel::test {

// What happens around each run, all with allocations succeeding.
struct EachRun {
    std::function<void()> before = {};     // before the run
    std::function<void()> succeeded = {};  // after the run that answered 0
    std::function<void()> after = {};      // after every run, last of all
    long limit = 1000;                     // runs at most: more is a failure
};

// Runs operation with allocation 1 failing, then with allocation 2 failing,
// and so on, until a run answers 0. Each run before that must have reached
// its failing allocation (no other cause failed it), answered one of the
// allowed codes (exactly) and left what unchanged() checks as it was.
// Answers the number of failed runs: the allocations the operation makes
// before it is through.
inline long FailEachAllocationInTurn(const std::function<int32_t()> &operation, const std::vector<int32_t> &allowed,
                                     const std::function<void()> &unchanged, const EachRun &each = {}) {
    struct Off {
        ~Off() { memory::FailAllocationNumber(0); }
    } off;
    for (long n = 1; n <= each.limit; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " failing");
        if (each.before) each.before();
        memory::FailAllocationNumber(n);
        const int32_t status = operation();
        const bool reached = memory::FailedAllocationReached();
        memory::FailAllocationNumber(0);
        if (status == 0) {
            if (each.succeeded) each.succeeded();
            if (each.after) each.after();
            return n - 1;
        }
        EXPECT_TRUE(reached) << "the operation failed (" << status << ") before the allocation that was to fail";
        bool listed = false;
        for (int32_t code : allowed) listed = listed || code == status;
        EXPECT_TRUE(listed) << "answered " << status << ", not one of the allowed errors";
        if (unchanged) unchanged();
        if (each.after) each.after();
        if (!reached || ::testing::Test::HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the operation never succeeded in " << each.limit << " runs";
    return each.limit;
}

}  // namespace zel::test

#endif
