// AddressSanitizer keeps freed blocks in quarantine to catch late use. At its
// default size (256 MB, held apart per size class) a fuzzer's memory climbs
// to 500-700 MB over minutes with nothing wrong, and an hour's run ends at
// libFuzzer's memory limit. A small quarantine still catches use soon after
// free and keeps the memory flat, so that limit reports real growth.
//
// The sanitizer also keeps every distinct allocation stack it sees, for good.
// Its fast unwinder follows frame pointers, and the system's SQLite has none:
// from the third frame on, an allocation made inside SQLite records whatever
// data lay on the stack, a new "stack" for nearly every input, and memory
// grows all run long. Targets that live in SQLite keep two frames per
// allocation; the frames of a crash itself are unaffected, and rerunning a
// finding with ASAN_OPTIONS=malloc_context_size=30 gives the full stacks.
extern "C" const char* __asan_default_options()
{
#ifdef PXN_FUZZ_SHORT_MALLOC_STACKS
    return "quarantine_size_mb=16:malloc_context_size=2";
#else
    return "quarantine_size_mb=16";
#endif
}
