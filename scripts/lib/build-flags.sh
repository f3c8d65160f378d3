# The configure flags of the project's build trees, shared by every script so
# that no script configures a tree differently from another (which would
# rebuild it).
#   source scripts/lib/build-flags.sh

# build/: the suite, the demo, the screenshots and the Debian package. Its
# paths are the installed ones from the start, so the package is made from the
# very tree the suite tested and building it compiles nothing.
pxn_plain_flags=(-G Ninja -DPXN_WERROR=ON -DPXN_LINE_TABLES=ON -DCMAKE_INSTALL_PREFIX=/usr
                 -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)

# build-asan/: the suite under AddressSanitizer and UBSan
pxn_asan_flags=(-G Ninja -DPXN_WERROR=ON -DPXN_LINE_TABLES=ON -DPXN_SANITIZE=ON
                -DCMAKE_BUILD_TYPE=Debug)

# build-fuzz/: the libFuzzer targets with clang, -O2 with line tables.
pxn_fuzz_flags=(-G Ninja -DPXN_FUZZ=ON -DPXN_WERROR=ON -DPXN_LINE_TABLES=ON
                -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo)
