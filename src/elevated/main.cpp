// pxn-elevated: the one step of the client that needs an administrator,
// started by the client through the UAC prompt (ShellExecuteExW "runas") and
// waited for. The client runs as the user; this program, with its
// requireAdministrator manifest, does exactly one of a few fixed steps per
// run, named by a verb. Its exit code is a Win32 error code.

#include "ElevatedWork.h"

#include <cstdio>
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    // DLLs only from the system's folder, never from beside the program or the working folder
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::optional<pxn::elevated::Step> step = pxn::elevated::parseArguments(argc, argv);
    if (!step) {
        std::fwprintf(stderr, L"usage: pxn-elevated l2tp-mark | l2tp-restart | settings-key\n");
        return ERROR_INVALID_PARAMETER;
    }
    return int(pxn::elevated::perform(*step));
}
