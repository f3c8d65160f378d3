# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the -posix
# compilers, so that std::thread and std::mutex work). Libraries built for
# Windows (Qt, curl, OpenCC, GoogleTest) are looked for only under the target
# root and PXN_WINDOWS_PREFIX, never among the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(pxn_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${pxn_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pxn_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${pxn_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${pxn_mingw} $ENV{PXN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# test programs run under Wine (ctest and gtest_discover_tests use this)
find_program(PXN_WINE wine)
if(PXN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PXN_WINE})
endif()
