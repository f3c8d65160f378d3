#pragma once

#include <gtest/gtest.h>

namespace pxn::test {

// A delay the test's namespace sets is a floor for what is measured: the machine can only add to
// it. `lateBy` is what a busy machine's late wake-up may add before the figure is wrong.
inline ::testing::AssertionResult isDelayOf(double measured, double set, double lateBy)
{
    if (measured >= set && measured < set + lateBy)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "measured " << measured << " ms, expected " << set
                                         << " ms up to " << lateBy << " ms late";
}

} // namespace pxn::test
