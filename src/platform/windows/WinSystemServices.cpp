/*
 * Lists, reads, ends and starts what Windows runs, and can hand the L2TP restart to an elevated
 * step. The start time taken in processes() travels with the pid, and terminate() compares it, so
 * an id that was reused does not get another process ended. Command lines are sought in two ways
 * and brought to one form by joinedArguments(). The debug privilege has to be enabled before
 * processes() and commandLine() if their process handles are to profit from it.
 */
#include "platform/windows/WinSystemServices.h"

#include "platform/windows/ElevatedSteps.h"
#include "platform/windows/WinElevation.h"
#include "platform/windows/WinError.h"
#include "platform/windows/WinHandle.h"

#include <algorithm>
#include <vector>

// clang-format off
#include <windows.h>
#include <winternl.h>
#include <shellapi.h>
#include <tlhelp32.h>
// clang-format on

namespace pxn {

namespace {

using Handle = WinHandle;

// Closes a service manager or service handle at the end of its scope. A null handle from a failed
// open is kept, so that get() can be tested. Copying is deleted because two owners would close the
// same handle twice.
class ServiceHandle
{
public:
    explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ServiceHandle()
    {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return m_handle; }

private:
    SC_HANDLE m_handle;
};

// The creation time as 100-ns ticks; 0 when the process cannot be asked.
quint64 startTimeOf(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    // The high half counts units of 2^32 ticks: high 1 and low 5 give 4294967301.
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

quint64 startTimeOf(qint64 pid)
{
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid)));
    return process.valid() ? startTimeOf(process.get()) : 0;
}

using QueryInformation = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

QueryInformation queryInformation()
{
    // Looked up once and kept for later calls; null if ntdll does not export it, which both
    // readers below check before calling.
    static const auto query = reinterpret_cast<QueryInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return query;
}

// Asked of the system directly where it answers (Windows 8.1 and later).
QString commandLineByQuery(HANDLE process)
{
    constexpr auto kCommandLineInformation = PROCESSINFOCLASS(60);
    const QueryInformation query = queryInformation();
    if (!query)
        return {};
    ULONG size = 0;
    // Asked with no buffer, the call fails but reports the bytes needed, so its status is ignored.
    // Where size stays 0 the next check returns an empty text, and commandLine() tries the other
    // way.
    query(process, kCommandLineInformation, nullptr, 0, &size);
    if (size < sizeof(UNICODE_STRING) || size > 1 << 20)
        return {};
    std::vector<BYTE> buffer(size);
    if (query(process, kCommandLineInformation, buffer.data(), size, &size) != 0)
        return {};
    // The block starts with the UNICODE_STRING, whose Buffer points to the characters, so the text
    // is copied before buffer goes. Length counts bytes: 26 bytes are 13 characters.
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    return QString::fromWCharArray(text->Buffer, text->Length / sizeof(wchar_t));
}

// Read out of the process's parameters, where older systems (and Wine) keep it.
QString commandLineFromParameters(HANDLE process)
{
    const QueryInformation query = queryInformation();
    if (!query)
        return {};
    PROCESS_BASIC_INFORMATION basic{};
    ULONG size = 0;
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, &size) != 0 ||
        !basic.PebBaseAddress)
        return {};
    // The pointers found here are addresses in the other process, so each hop is copied over with
    // ReadProcessMemory: the PEB, then the parameters it points to, then the characters.
    // Dereferencing one directly would reach into this process's memory instead.
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &read) ||
        !peb.ProcessParameters ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &read))
        return {};
    const UNICODE_STRING& line = parameters.CommandLine;
    if (!line.Buffer || line.Length == 0 || line.Length > 1 << 16)
        return {};
    std::vector<wchar_t> text(line.Length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, line.Buffer, text.data(), line.Length, &read))
        return {};
    return QString::fromWCharArray(text.data(), qsizetype(text.size()));
}

} // namespace

QString joinedArguments(const QString& commandLine)
{
    // CommandLineToArgvW answers an empty string with the path of the running program, which would
    // then pass for the other process's command line.
    if (commandLine.trimmed().isEmpty())
        return {};
    int count = 0;
    wchar_t** arguments =
        CommandLineToArgvW(reinterpret_cast<const wchar_t*>(commandLine.utf16()), &count);
    if (!arguments)
        return commandLine.simplified();
    // A line such as "C:\My Apps\a.exe"  -k  net becomes C:\My Apps\a.exe -k net. The quotes are
    // gone, so the result cannot be split back into the same arguments.
    QStringList joined;
    for (int i = 0; i < count; ++i)
        joined.append(QString::fromWCharArray(arguments[i]));
    LocalFree(arguments);
    return joined.join(QLatin1Char(' '));
}

// elevation may be null and is kept as a plain pointer, so it has to outlive its use here. An
// empty isElevated is replaced by the real check, which keeps m_isElevated callable.
WinSystemServices::WinSystemServices(WinElevation* elevation, std::function<bool()> isElevated)
    : m_elevation(elevation),
      m_isElevated(isElevated ? std::move(isElevated) : &WinElevation::processIsElevated)
{
}

QList<ProcessEntry> WinSystemServices::processes(QString* why)
{
    QList<ProcessEntry> entries;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        tellWhy(why, QStringLiteral("cannot take a process snapshot: ") + lastWindowsError());
        return entries;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ProcessEntry process;
        process.pid = entry.th32ProcessID;
        process.executableName = QString::fromWCharArray(entry.szExeFile);
        process.startTime = startTimeOf(process.pid);
        entries.append(process);
    }
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return entries;
}

QString WinSystemServices::commandLine(qint64 pid)
{
    if (pid == qint64(GetCurrentProcessId()))
        return joinedArguments(QString::fromWCharArray(GetCommandLineW()));
    // PROCESS_VM_READ is for the second way, which reads the process's memory. If the handle is
    // refused, the answer is empty, the same as for a command line that cannot be read.
    const Handle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, DWORD(pid)));
    if (!process.valid())
        return {};
    QString line = commandLineByQuery(process.get());
    if (line.isEmpty())
        line = commandLineFromParameters(process.get());
    return joinedArguments(line);
}

bool WinSystemServices::terminate(const ProcessEntry& process, QString* why)
{
    if (process.pid == qint64(GetCurrentProcessId())) {
        tellWhy(why, QStringLiteral("will not end this process itself"));
        return false;
    }
    // The open handle keeps the id from being reused, so the process checked below is the one that
    // is ended. An entry listed with start time 0 is refused if the time can be read now.
    const Handle handle(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                    DWORD(process.pid)));
    if (!handle.valid()) {
        tellWhy(why,
                QStringLiteral("cannot open process %1: ").arg(process.pid) + lastWindowsError());
        return false;
    }
    // the id may have gone to another process since the snapshot
    if (startTimeOf(handle.get()) != process.startTime) {
        tellWhy(why, QStringLiteral("process %1 is no longer the one listed").arg(process.pid));
        return false;
    }
    if (!TerminateProcess(handle.get(), 1)) {
        tellWhy(why,
                QStringLiteral("cannot end process %1: ").arg(process.pid) + lastWindowsError());
        return false;
    }
    return true;
}

bool WinSystemServices::startService(const QString& name, QString* why)
{
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) {
        tellWhy(why, QStringLiteral("cannot reach the service manager: ") + lastWindowsError());
        return false;
    }
    const ServiceHandle service(
        OpenServiceW(manager.get(), reinterpret_cast<const wchar_t*>(name.utf16()), SERVICE_START));
    if (!service.get()) {
        tellWhy(why, QStringLiteral("cannot open service %1: ").arg(name) + lastWindowsError());
        return false;
    }
    // Success means that the start was accepted; the service may still be starting when this
    // returns.
    if (!StartServiceW(service.get(), 0, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_ALREADY_RUNNING)
            return true;
        tellWhy(why,
                QStringLiteral("cannot start service %1: ").arg(name) + windowsErrorText(error));
        return false;
    }
    return true;
}

bool WinSystemServices::enableDebugPrivilege(QString* why)
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
        tellWhy(why, QStringLiteral("cannot open the process token: ") + lastWindowsError());
        return false;
    }
    const Handle token(raw);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
        tellWhy(why, QStringLiteral("no debug privilege here: ") + lastWindowsError());
        return false;
    }
    // succeeds even when nothing was granted; the last error tells
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr,
                               nullptr) ||
        GetLastError() != ERROR_SUCCESS) {
        tellWhy(why, QStringLiteral("cannot enable the debug privilege: ") + lastWindowsError());
        return false;
    }
    // The change is made to the process's own token, so it outlasts this call and the closed token
    // handle.
    return true;
}

PrivilegedRestart WinSystemServices::restartL2tpServicesPrivileged(QString* why)
{
    // NotNeeded says that no step was run here, either for want of a helper or because the process
    // is already elevated.
    if (!m_elevation || m_isElevated())
        return PrivilegedRestart::NotNeeded;
    if (m_elevation->run(elevated::Step::L2tpRestart, why))
        return PrivilegedRestart::Restarted;
    // The step's exit code is read as a Windows error code: ERROR_NOT_FOUND becomes
    // NoServiceProcess, and other codes become Failed.
    return m_elevation->lastExitCode() == ERROR_NOT_FOUND ? PrivilegedRestart::NoServiceProcess
                                                          : PrivilegedRestart::Failed;
}

L2tpServiceSettings windowsL2tpServiceSettings()
{
    L2tpServiceSettings settings;
    settings.processName = QString::fromWCharArray(elevated::kServiceHostName);
    settings.commandLineFragment = QString::fromWCharArray(elevated::kServiceHostFragment);
    for (const wchar_t* service : elevated::kL2tpServices)
        settings.services.append(QString::fromWCharArray(service));
    return settings;
}

} // namespace pxn
