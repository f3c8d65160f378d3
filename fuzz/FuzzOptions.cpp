// AddressSanitizer keeps freed blocks in quarantine to catch late use. At its
// default size (256 MB, held apart per size class) a fuzzer's memory climbs
// to 500-700 MB over minutes with nothing wrong, and an hour's run ends at
// libFuzzer's memory limit. A small quarantine still catches use soon after
// free and keeps the memory flat, so that limit reports real growth.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
