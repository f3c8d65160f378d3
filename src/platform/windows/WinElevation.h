#pragma once

#include "platform/windows/ElevatedSteps.h"

#include <QString>
#include <functional>
#include <memory>

namespace pxn {

// Starts a program as an administrator and waits for it to end. The seam
// between the elevation and Windows: tests put a recorder here.
class ElevationLauncher
{
public:
    virtual ~ElevationLauncher() = default;
    // ERROR_SUCCESS with the program's exit code in *exitCode once it ended,
    // else the Win32 error of the launch: ERROR_CANCELLED when the user
    // refused the UAC prompt.
    virtual unsigned long runElevated(const QString& program, const QString& parameters,
                                      unsigned long* exitCode) = 0;
};

// The real one: ShellExecuteExW with the verb "runas", which shows the UAC
// prompt (or, for an administrator without UAC, simply starts the program).
// whileWaiting runs every 50 ms until the program ends, so the caller's
// window keeps answering; the wait ends after timeoutMs.
class ShellElevationLauncher : public ElevationLauncher
{
public:
    explicit ShellElevationLauncher(std::function<void()> whileWaiting = {},
                                    unsigned long timeoutMs = 120000);
    unsigned long runElevated(const QString& program, const QString& parameters,
                              unsigned long* exitCode) override;

private:
    std::function<void()> m_whileWaiting;
    unsigned long m_timeoutMs;
};

// The client's way to the steps that need an administrator: the user's
// client asks the elevated helper (pxn-elevated.exe beside the program) to do
// one fixed step, through the UAC prompt. The registry and the system
// services of Windows call it when Windows refused them with
// ERROR_ACCESS_DENIED; a refused prompt is a failure with its reason, never
// a silent one.
class WinElevation
{
public:
    explicit WinElevation(std::unique_ptr<ElevationLauncher> launcher,
                          QString helperProgram = helperBesideProgram());

    // True once the helper did the step; else false with *why (the prompt
    // refused, the helper missing or failing with its error).
    bool run(elevated::Step step, QString* why = nullptr);
    // The helper's exit code of the last run that got as far as running it.
    unsigned long lastExitCode() const { return m_lastExitCode; }

    // pxn-elevated.exe in the folder of this process's program.
    static QString helperBesideProgram();
    // Whether this process already runs with an administrator's full rights.
    static bool processIsElevated();

private:
    std::unique_ptr<ElevationLauncher> m_launcher;
    QString m_helper;
    unsigned long m_lastExitCode = 0;
};

} // namespace pxn
