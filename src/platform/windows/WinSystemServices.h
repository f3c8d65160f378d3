#pragma once

#include "platform/SystemServices.h"

#include <functional>

namespace pxn {

class WinElevation;

// Processes from a Tool Help snapshot, their start from the process times and
// their command lines from the process's own parameters; ended with
// TerminateProcess; services started through the service control manager.
class WinSystemServices : public SystemServices
{
public:
    // With an elevation, a process without an administrator's full rights
    // (isElevated says) has the L2TP restart done by the administrator's helper.
    explicit WinSystemServices(WinElevation* elevation = nullptr,
                               std::function<bool()> isElevated = {});

    QList<ProcessEntry> processes(QString* why = nullptr) override;
    QString commandLine(qint64 pid) override;
    bool terminate(const ProcessEntry& process, QString* why = nullptr) override;
    bool startService(const QString& name, QString* why = nullptr) override;
    // SeDebugPrivilege, which reaches processes of other users; held only by
    // an administrator's process.
    bool enableDebugPrivilege(QString* why = nullptr) override;
    PrivilegedRestart restartL2tpServicesPrivileged(QString* why = nullptr) override;

private:
    WinElevation* m_elevation;
    std::function<bool()> m_isElevated;
};

// On Windows the L2TP preparation ends the network services' host and starts
// the RAS manager and the services around it: the same fixed list the
// administrator's helper uses.
L2tpServiceSettings windowsL2tpServiceSettings();

// A command line as its arguments joined by single blanks, the way the
// program itself would split it.
QString joinedArguments(const QString& commandLine);

} // namespace pxn
