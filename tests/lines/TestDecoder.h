#pragma once

#include "shell/Decoders.h"

namespace pxn::test {

// The decoder segments the line tests scramble their addresses with.
inline const DecoderSettings kDecoder{{5, 7, 3}, {4, 6, 5, 3}, 3};

} // namespace pxn::test
