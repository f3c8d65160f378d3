/*
 * Maps each step to its verb and back; parsing compares against verbOf(), so the two directions
 * cannot disagree.
 */
#include "platform/windows/ElevatedSteps.h"

#include <cwchar>

namespace pxn::elevated {

namespace {

// parseArguments() finds only the steps listed here, so a new one needs an entry as well as its
// verb.
constexpr Step kSteps[] = {Step::L2tpMark, Step::L2tpRestart, Step::SettingsKey};

} // namespace

const wchar_t* verbOf(Step step)
{
    switch (step) {
    case Step::L2tpMark:
        return L"l2tp-mark";
    case Step::L2tpRestart:
        return L"l2tp-restart";
    case Step::SettingsKey:
        return L"settings-key";
    }
    return L"";
}

std::optional<Step> parseArguments(int argc, const wchar_t* const* argv)
{
    if (argc != 2 || !argv || !argv[1])
        return std::nullopt;
    for (const Step step : kSteps) {
        if (std::wcscmp(argv[1], verbOf(step)) == 0)
            return step;
    }
    return std::nullopt;
}

} // namespace pxn::elevated
