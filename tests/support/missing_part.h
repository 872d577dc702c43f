// A part a test needs that this machine lacks (the real Node.js and npm fixtures of
// tests/fakes/prepare.sh): the test is skipped on a developer's machine, but under CI=true it
// fails, since a green run must have run it. The message names the part either way; the rule is
// the shell suites' own (tests/support/missing-part.sh).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testing_support {

inline bool parts_required() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testing_support

// In a test's body: ends the test when `present` is false.
#define VK_NEED_PART(present, what)                                                                        \
    do {                                                                                                   \
        if (!(present)) {                                                                                  \
            if (::testing_support::parts_required()) {                                                     \
                GTEST_FAIL() << (what) << " (required under CI=true: this run fails instead of skipping)"; \
            } else {                                                                                       \
                GTEST_SKIP() << (what) << " (test skipped)";                                               \
            }                                                                                              \
        }                                                                                                  \
    } while (false)

// The rows that run the real Node.js 22 and npm, and the deploy road's packed stand-in tool.
#define VK_NEED_FIXTURES(present) VK_NEED_PART(present, "the fixtures of tests/fakes/prepare.sh are missing (run it)")
