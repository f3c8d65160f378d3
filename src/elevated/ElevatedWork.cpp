/*
 * Carries out one privileged job for each call to perform(): writing a RAS manager registry value,
 * giving the built-in Users group access to the settings key, or ending a service host and
 * starting the L2TP services again. Each job returns a Win32 error code and writes its failures to
 * the standard error. The restart finds its process by walking a snapshot and reading command
 * lines, through a system query or else out of the target's own memory. The jobs share no state.
 */
#include "ElevatedWork.h"

#include "platform/windows/WinHandle.h"

#include <cstdio>
#include <cwchar>
#include <vector>

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>
#include <tlhelp32.h>
// clang-format on

namespace pxn::elevated {

namespace {

void report(const wchar_t* what, DWORD error)
{
    std::fwprintf(stderr, L"pxn-elevated: %ls: error %lu\n", what, error);
}

using Handle = WinHandle;

// Closes its registry key at the end of the scope, so early returns need no clean-up. out() is for
// a single open per object: it does not close a key already held.
class Key
{
public:
    ~Key()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    HKEY* out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

DWORD markL2tp()
{
    Key key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRasManParameters, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) {
        report(L"cannot open the RAS manager's settings", DWORD(status));
        return DWORD(status);
    }
    const DWORD one = 1;
    status = RegSetValueExW(key.get(), kProhibitIpSec, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&one), sizeof one);
    if (status != ERROR_SUCCESS)
        report(L"cannot write ProhibitIpSec", DWORD(status));
    return DWORD(status);
}

// Together 0x2001B: KEY_READ (0x20019) plus KEY_SET_VALUE (0x2). The rights to create subkeys,
// delete the key or change its permissions are left out.
constexpr DWORD kUsersSettingsAccess =
    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | READ_CONTROL;

// Whether the users already hold these rights on this key itself (a second
// run adds no second entry; not every SetEntriesInAcl merges them).
bool usersHoldSettingsAccess(const ACL* dacl, const void* usersSid)
{
    if (!dacl)
        return false;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* raw = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), index, &raw))
            return false;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        // The type test comes first because other ACE kinds can have a different layout behind the
        // header. An inherit-only entry does not apply to this key, and all the bits must be
        // present: a KEY_READ entry (0x20019) lacks 0x2 and is passed over.
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (ace->Header.AceFlags & INHERIT_ONLY_ACE) ||
            (ace->Mask & kUsersSettingsAccess) != kUsersSettingsAccess)
            continue;
        if (EqualSid(const_cast<DWORD*>(&ace->SidStart), const_cast<void*>(usersSid)))
            return true;
    }
    return false;
}

DWORD openSettingsKey()
{
    Key key;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        READ_CONTROL | WRITE_DAC, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) {
        report(L"cannot create the settings key", DWORD(status));
        return DWORD(status);
    }
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // current points into descriptor, so descriptor has to live until SetEntriesInAclW has read
    // the old entries, and only descriptor is freed.
    DWORD error = GetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &current, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        report(L"cannot read the settings key's permissions", error);
        return error;
    }
    BYTE usersSid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof usersSid;
    if (!CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &sidSize)) {
        // Saved before LocalFree and report, which may change the thread's last error.
        error = GetLastError();
        LocalFree(descriptor);
        report(L"no SID for the users", error);
        return error;
    }
    if (usersHoldSettingsAccess(current, usersSid)) {
        LocalFree(descriptor);
        return ERROR_SUCCESS;
    }
    // read and set values of this key only: no subkeys, nothing inherited below
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = kUsersSettingsAccess;
    // GRANT_ACCESS adds to the rights the group already has; SET_ACCESS would replace them.
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field is read as a pointer to a SID, in spite of its string type.
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(usersSid);
    PACL updated = nullptr;
    error = SetEntriesInAclW(1, &access, current, &updated);
    LocalFree(descriptor);
    if (error != ERROR_SUCCESS) {
        report(L"cannot extend the settings key's permissions", error);
        return error;
    }
    // Only the DACL is written; owner, group and audit entries stay as they are, hence the null
    // arguments.
    error = SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            updated, nullptr);
    LocalFree(updated);
    if (error != ERROR_SUCCESS)
        report(L"cannot set the settings key's permissions", error);
    return error;
}

using QueryInformation = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryInformation queryInformation()
{
    return reinterpret_cast<QueryInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
}

// The process's command line as the system answers it (Windows 8.1 and
// later), else as its parameters hold it (older systems, Wine).
std::wstring commandLineOf(DWORD pid)
{
    const Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    const QueryInformation query = queryInformation();
    if (!process.valid() || !query)
        return {};
    constexpr auto kCommandLineInformation = PROCESSINFOCLASS(60);
    ULONG size = 0;
    // Asks for the size only. size starts at 0, so a query that does not set it fails the range
    // check below and leads to the fallback.
    query(process.get(), kCommandLineInformation, nullptr, 0, &size);
    if (size >= sizeof(UNICODE_STRING) && size <= 1 << 20) {
        std::vector<BYTE> buffer(size);
        if (query(process.get(), kCommandLineInformation, buffer.data(), size, &size) == 0) {
            // The answer is a UNICODE_STRING whose text lies in the same buffer, so the text is
            // copied out before the buffer goes. Length counts bytes: 60 bytes make 30 characters.
            const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
        }
    }
    PROCESS_BASIC_INFORMATION basic{};
    if (query(process.get(), ProcessBasicInformation, &basic, sizeof basic, &size) != 0 ||
        !basic.PebBaseAddress)
        return {};
    // These pointers are addresses in the other process, so each hop goes through
    // ReadProcessMemory: the PEB, then the parameters, then the text. A failed hop gives an empty
    // string.
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process.get(), basic.PebBaseAddress, &peb, sizeof peb, &read) ||
        !peb.ProcessParameters ||
        !ReadProcessMemory(process.get(), peb.ProcessParameters, &parameters, sizeof parameters,
                           &read))
        return {};
    const UNICODE_STRING& line = parameters.CommandLine;
    if (!line.Buffer || line.Length == 0 || line.Length > 1 << 16)
        return {};
    std::wstring text(line.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process.get(), line.Buffer, text.data(), line.Length, &read))
        return {};
    return text;
}

// The first service host (in snapshot order) whose command line holds the fragment.
DWORD findServiceHost(DWORD* pid)
{
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        return GetLastError();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // The cheap name test comes first, so command lines are read only for processes with the
        // service host's name.
        if (_wcsicmp(entry.szExeFile, kServiceHostName) != 0)
            continue;
        if (commandLineOf(entry.th32ProcessID).find(kServiceHostFragment) != std::wstring::npos) {
            *pid = entry.th32ProcessID;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_NOT_FOUND;
}

// Failures are reported but not returned, and a service that already runs counts as started, so
// the caller can call this twice in a row.
void startService(SC_HANDLE manager, const wchar_t* name)
{
    const SC_HANDLE service = OpenServiceW(manager, name, SERVICE_START);
    if (!service) {
        report(name, GetLastError());
        return;
    }
    if (!StartServiceW(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        report(name, GetLastError());
    CloseServiceHandle(service);
}

DWORD restartL2tpServices()
{
    DWORD pid = 0;
    DWORD error = findServiceHost(&pid);
    if (error != ERROR_SUCCESS) {
        report(L"no service host to restart", error);
        return error;
    }
    {
        const Handle host(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (!host.valid() || !TerminateProcess(host.get(), 1))
            report(L"cannot end the service host", GetLastError());
        else
            WaitForSingleObject(host.get(), 5000);
    }
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) {
        error = GetLastError();
        report(L"cannot reach the service manager", error);
        return error;
    }
    // the services' results are not checked, as when the client does it itself
    for (const wchar_t* name : kL2tpServices) {
        startService(manager, name);
        // The second attempt gives a service that did not start at first another chance after the
        // pause; if it runs by then, the call changes nothing.
        Sleep(kServiceStartWaitMs);
        startService(manager, name);
    }
    CloseServiceHandle(manager);
    return ERROR_SUCCESS;
}

} // namespace

unsigned long perform(Step step)
{
    switch (step) {
    case Step::L2tpMark:
        return markL2tp();
    case Step::L2tpRestart:
        return restartL2tpServices();
    case Step::SettingsKey:
        return openSettingsKey();
    }
    // Reached by a value outside the cases above; a new Step needs its own case here.
    return ERROR_INVALID_PARAMETER;
}

} // namespace pxn::elevated
