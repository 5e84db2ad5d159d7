/*
 * Checks by table which step follows a program start: done, try again elevated, cancelled or
 * failed. Each row pairs the way the start was made with its error code, because the same code can
 * mean different things for the two ways: kErrorElevationRequired leads a direct start to an
 * elevated one but ends an elevated one as failed. No program runs here; the decision is called
 * with plain values.
 */
#include <gtest/gtest.h>

#include "platform/ProgramStart.h"

namespace {

using namespace Korvane::Platform;

constexpr unsigned long kFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
constexpr unsigned long kAccessDenied = 5;    // ERROR_ACCESS_DENIED
constexpr unsigned long kBadExeFormat = 193;  // ERROR_BAD_EXE_FORMAT

TEST(ProgramStartTest, NextStepFollowsTheStartResult) {
    struct Case {
        StartMethod method;
        unsigned long error;
        StartStep expected;
    };
    const Case cases[] = {
        {StartMethod::Direct, kStartSucceeded, StartStep::Started},
        {StartMethod::Direct, kErrorElevationRequired, StartStep::TryElevated},
        {StartMethod::Direct, kFileNotFound, StartStep::Failed},
        {StartMethod::Direct, kAccessDenied, StartStep::Failed},
        {StartMethod::Direct, kBadExeFormat, StartStep::Failed},
        // No prompt was shown to a direct start, so nobody can have refused it.
        {StartMethod::Direct, kErrorCancelled, StartStep::Failed},
        {StartMethod::Elevated, kStartSucceeded, StartStep::Started},
        {StartMethod::Elevated, kErrorCancelled, StartStep::Cancelled},
        // Asking again would prompt the user in a loop.
        {StartMethod::Elevated, kErrorElevationRequired, StartStep::Failed},
        {StartMethod::Elevated, kFileNotFound, StartStep::Failed},
        {StartMethod::Elevated, kAccessDenied, StartStep::Failed},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ goes on after a mismatch, so several rows can fail in one run and each has to
        // name itself.
        EXPECT_EQ(NextStartStep(c.method, c.error), c.expected)
            << (c.method == StartMethod::Direct ? "direct" : "elevated") << " start, error " << c.error;
    }
}

}  // namespace
