# One target carries the build rules every project target links to.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

option(PXN_WERROR "Treat compiler warnings as errors (CI turns it on)" OFF)

# Each target compiles its sources in batches: the headers and the inline code
# they instantiate are compiled once per batch instead of once per file.
option(PXN_UNITY "Compile the sources of each target in batches (unity build)" ON)
set(CMAKE_UNITY_BUILD ${PXN_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# The compiler cache, where it is installed: a second build of the same
# sources, in this tree or a fresh one, takes the objects from the cache. Paths
# under the source folder hash as relative ones, so clones share entries.
find_program(PXN_CCACHE ccache)
if(PXN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${PXN_CCACHE})
endif()

# Line tables instead of full debug information: backtraces, sanitizer and
# fuzzer reports keep their files and lines, and the test code compiles in
# two thirds of the time. The scripts' trees use it; a tree for stepping
# through locals in a debugger leaves it off.
option(PXN_LINE_TABLES "Debug information as line tables only" OFF)

# lld, where it is installed, links the test programs in a fraction of the
# time of ld.bfd.
find_program(PXN_LLD ld.lld)
option(PXN_USE_LLD "Link with lld where it is installed" ON)

# standard C++ only: the extension switch is a property of each compiling target
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(pxn_build_rules INTERFACE)
target_compile_features(pxn_build_rules INTERFACE cxx_std_20)
target_compile_options(pxn_build_rules INTERFACE
  -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
# every unit with threads (the libraries use them anyway): one set of
# definitions, so one precompiled header fits each family
target_compile_options(pxn_build_rules INTERFACE -pthread)
target_link_options(pxn_build_rules INTERFACE -pthread)
# <windows.h> without its macros over common names (ReplaceText, min, max),
# which would rename the project's own functions behind its back
if(WIN32)
  target_compile_definitions(pxn_build_rules INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
if(PXN_WERROR)
  target_compile_options(pxn_build_rules INTERFACE -Werror)
  # mingw-w64's GCC 12 sees std::string's small buffer overrun where none is
  # (GCC bug 105329); the warning stays, it only stops failing the build
  if(MINGW)
    target_compile_options(pxn_build_rules INTERFACE -Wno-error=array-bounds)
  endif()
endif()
if(PXN_LINE_TABLES)
  # after the configuration's -g, so it wins
  target_compile_options(pxn_build_rules INTERFACE
    $<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>)
endif()
if(PXN_USE_LLD AND PXN_LLD)
  target_link_options(pxn_build_rules INTERFACE -fuse-ld=lld)
endif()
# Every conversion between bytes and text names its encoding.
target_compile_definitions(pxn_build_rules INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(PXN_SANITIZE)
  target_compile_options(pxn_build_rules INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(pxn_build_rules INTERFACE -fsanitize=address,undefined)
endif()

if(PXN_FUZZ)
  # coverage for the fuzzers reaches into the library code they call
  target_compile_options(pxn_build_rules INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    # a debug build of the fuzzers still optimises: speed is what finds faults
    $<$<CONFIG:Debug>:-O1>)
  target_link_options(pxn_build_rules INTERFACE -fsanitize=address,undefined)
endif()
