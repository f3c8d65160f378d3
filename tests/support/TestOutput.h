#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

namespace pxn::test {

// A Windows program's stdout turns "\n" into "\r\n", and ctest's discovery of
// the tests would read every name with a "\r" on its end.
inline void usePlainNewlines()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace pxn::test
