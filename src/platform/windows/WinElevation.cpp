/*
 * Runs the helper as administrator for one step and turns its end into true, or false with a
 * reason. WinElevation::run() checks the helper's path and gives the launcher the step's verb; the
 * launcher starts it through the shell and waits. Two results come back and are judged in turn:
 * whether the start and the wait worked, then the helper's own exit code.
 */
#include "platform/windows/WinElevation.h"

#include "platform/windows/WinError.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace pxn {

namespace {

// Points into text's own buffer, so text must stay alive and unchanged while the pointer is in
// use.
const wchar_t* wideOf(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

ShellElevationLauncher::ShellElevationLauncher(std::function<void()> whileWaiting,
                                               unsigned long timeoutMs)
    : m_whileWaiting(std::move(whileWaiting)), m_timeoutMs(timeoutMs)
{
}

// Returns the error of the start or the wait, not the helper's. exitCode must not be null; it is
// left alone when no process was started, and is 0 after a timeout, so it means something only
// with ERROR_SUCCESS.
unsigned long ShellElevationLauncher::runElevated(const QString& program, const QString& parameters,
                                                  unsigned long* exitCode)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // the process handle to wait on; errors come back here, not in a box of the shell
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = GetActiveWindow();
    info.lpVerb = L"runas";
    info.lpFile = wideOf(program);
    info.lpParameters = wideOf(parameters);
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info))
        return GetLastError();
    if (!info.hProcess)
        return ERROR_INVALID_HANDLE;
    const ULONGLONG deadline = GetTickCount64() + m_timeoutMs;
    DWORD waited = WAIT_TIMEOUT;
    // Waits in slices of 50 ms so that m_whileWaiting runs in between. A timeout of 120 ms
    // therefore ends at about 150 ms, plus the time the callback takes.
    while (waited == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        waited = WaitForSingleObject(info.hProcess, 50);
        if (waited == WAIT_TIMEOUT && m_whileWaiting)
            m_whileWaiting();
    }
    DWORD result = ERROR_SUCCESS;
    DWORD code = 0;
    // A failed wait leaves the loop without running the callback, so GetLastError() still belongs
    // to the wait.
    if (waited != WAIT_OBJECT_0)
        result = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    else if (!GetExitCodeProcess(info.hProcess, &code))
        result = GetLastError();
    // Closes only this handle; a helper that timed out is not ended by it.
    CloseHandle(info.hProcess);
    *exitCode = code;
    return result;
}

WinElevation::WinElevation(std::unique_ptr<ElevationLauncher> launcher, QString helperProgram)
    : m_launcher(std::move(launcher)), m_helper(std::move(helperProgram))
{
}

bool WinElevation::run(elevated::Step step, QString* why)
{
    // Cleared first, so a run that never reaches the helper's exit does not show the code of the
    // one before.
    m_lastExitCode = 0;
    const QString verb = QString::fromWCharArray(elevated::verbOf(step));
    // started by its full path only: never a program found along a search path
    if (!QFileInfo(m_helper).isAbsolute() || !QFileInfo::exists(m_helper)) {
        tellWhy(why, QStringLiteral("the administrator's helper %1 is missing")
                         .arg(QDir::toNativeSeparators(m_helper)));
        return false;
    }
    unsigned long exitCode = 0;
    const unsigned long launched =
        m_launcher->runElevated(QDir::toNativeSeparators(m_helper), verb, &exitCode);
    if (launched == ERROR_CANCELLED) {
        tellWhy(why, QStringLiteral("an administrator's consent is needed for \"%1\", and it "
                                    "was refused")
                         .arg(verb));
        return false;
    }
    if (launched != ERROR_SUCCESS) {
        tellWhy(why, QStringLiteral("the administrator's helper did not run (%1): ").arg(verb) +
                         windowsErrorText(launched));
        return false;
    }
    // Stored before the test, so the code can also be told after a failure.
    m_lastExitCode = exitCode;
    if (exitCode != ERROR_SUCCESS) {
        tellWhy(why, QStringLiteral("the administrator's helper failed (%1): ").arg(verb) +
                         windowsErrorText(exitCode));
        return false;
    }
    return true;
}

QString WinElevation::helperBesideProgram()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut and the buffer's size returned, so only a smaller length
        // proves it whole. Otherwise the buffer doubles: 260, 520, 1040.
        if (length < path.size()) {
            const QString program = QString::fromWCharArray(path.data(), qsizetype(length));
            return QFileInfo(program).absoluteDir().filePath(
                QString::fromWCharArray(elevated::kHelperFileName));
        }
        path.resize(path.size() * 2);
    }
}

// Also false when the token cannot be opened or queried.
bool WinElevation::processIsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

} // namespace pxn
