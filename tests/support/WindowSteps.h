#pragma once

#include "app/Tfrmmain.h"

namespace pxn::test {

// Puts a recorder in place of the part that serves one of the window's
// first-show or close steps.
template <typename Step, typename Recorder>
void replaceStep(Tfrmmain& window, Step step, Recorder recorder)
{
    QObject::disconnect(&window, step, nullptr, nullptr);
    QObject::connect(&window, step, &window, std::move(recorder));
}

} // namespace pxn::test
