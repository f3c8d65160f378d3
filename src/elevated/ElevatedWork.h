#pragma once

#include "platform/windows/ElevatedSteps.h"

namespace pxn::elevated {

// Does the step as the administrator this process runs as; the Win32 error
// of the first thing that failed, ERROR_SUCCESS when it was done. What went
// wrong is written to the standard error.
unsigned long perform(Step step);

} // namespace pxn::elevated
