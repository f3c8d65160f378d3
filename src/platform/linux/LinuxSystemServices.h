#pragma once

#include "platform/SystemServices.h"

namespace pxn {

// Processes from /proc, ended with SIGKILL; services are systemd units started
// over D-Bus. busAddress empty means the system bus; tests hand in a private one.
class LinuxSystemServices : public SystemServices
{
public:
    explicit LinuxSystemServices(QString procDir = QStringLiteral("/proc"),
                                 QString busAddress = {});

    QList<ProcessEntry> processes(QString* why = nullptr) override;
    QString commandLine(qint64 pid) override;
    bool terminate(const ProcessEntry& process, QString* why = nullptr) override;
    bool startService(const QString& name, QString* why = nullptr) override;

private:
    QString m_procDir;
    QString m_busAddress;
};

// On Linux an L2TP dial needs the xl2tpd daemon: ending it and starting its
// unit again makes it read its settings afresh.
L2tpServiceSettings linuxL2tpServiceSettings();

// A service name as a systemd unit: names without a unit suffix are services.
// Empty when the name is not a valid unit name.
QString systemdUnitName(const QString& name);

} // namespace pxn
