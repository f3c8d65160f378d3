// Stand-ins for the elevated helper's test under Wine, which has neither the
// RAS manager nor a network services' host:
//   standin service NAME   a service that runs until it is stopped
//   standin -k netsvcs     (copied as svchost.exe) a service host that only waits
//   standin dacl           the DACL of HKLM\SOFTWARE\pxnvpnclient in SDDL
//   standin keep           waits ten minutes: services of a Wine prefix stay up
//                          only while some program of it runs

#include <cstdio>
#include <cwchar>

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;
wchar_t* g_name = nullptr;

void report(DWORD state)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(g_status, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*)
{
    if (code == SERVICE_CONTROL_STOP)
        SetEvent(g_stop);
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, wchar_t**)
{
    g_status = RegisterServiceCtrlHandlerExW(g_name, control, nullptr);
    if (!g_status)
        return;
    report(SERVICE_RUNNING);
    WaitForSingleObject(g_stop, 300000);
    report(SERVICE_STOPPED);
}

int printSettingsDacl()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\pxnvpnclient", 0, READ_CONTROL, &key) !=
        ERROR_SUCCESS)
        return 2;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return 3;
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return 4;
    std::wprintf(L"%ls\n", text);
    LocalFree(text);
    LocalFree(descriptor);
    RegCloseKey(key);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wcscmp(argv[1], L"service") == 0) {
        g_name = argv[2];
        g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SERVICE_TABLE_ENTRYW table[] = {{g_name, serviceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherW(table) ? 0 : int(GetLastError());
    }
    if (argc == 3 && std::wcscmp(argv[1], L"-k") == 0) {
        // "host-started" beside the program says it runs
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        wchar_t* slash = std::wcsrchr(path, L'\\');
        if (length == 0 || length >= MAX_PATH || !slash || slash - path + 14 >= MAX_PATH)
            return 2;
        std::wcscpy(slash + 1, L"host-started");
        CloseHandle(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        Sleep(120000);
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"keep") == 0) {
        Sleep(600000);
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"dacl") == 0)
        return printSettingsDacl();
    return 87;
}
