#pragma once

#include "shell/LogCategories.h"

#include <QString>
#include <utility>

namespace pxn {

// What a step whose failure the caller goes on past reports: done, or why
// not. The caller decides whether to log it; nothing escapes.
struct StepOutcome
{
    bool done = true;
    QString why;
};

template <typename Step> StepOutcome runStep(Step&& step)
{
    try {
        std::forward<Step>(step)();
        return {};
    } catch (...) {
        return {false, currentExceptionText()};
    }
}

} // namespace pxn
