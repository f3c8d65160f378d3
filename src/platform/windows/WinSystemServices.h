#pragma once

#include "platform/SystemServices.h"

namespace pxn {

// Processes from a Tool Help snapshot, their start from the process times and
// their command lines from the process's own parameters; ended with
// TerminateProcess; services started through the service control manager.
class WinSystemServices : public SystemServices
{
public:
    QList<ProcessEntry> processes(QString* why = nullptr) override;
    QString commandLine(qint64 pid) override;
    bool terminate(const ProcessEntry& process, QString* why = nullptr) override;
    bool startService(const QString& name, QString* why = nullptr) override;
    // SeDebugPrivilege, which reaches processes of other users; held only by
    // an administrator's process.
    bool enableDebugPrivilege(QString* why = nullptr) override;
};

// What the L2TP preparation restarts on Windows: the service host of the
// network services, then the services L2TP dials through, in this order.
L2tpServiceSettings windowsL2tpServiceSettings();

// A command line as its arguments joined by single blanks, the way the
// program itself would split it.
QString joinedArguments(const QString& commandLine);

} // namespace pxn
