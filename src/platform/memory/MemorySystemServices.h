#pragma once

#include "platform/SystemServices.h"

#include <QHash>

namespace pxn {

// Processes and services for tests: a process list the test sets, with the
// processes ended and the services started recorded in order.
class MemorySystemServices : public SystemServices
{
public:
    void addProcess(const ProcessEntry& process, const QString& commandLine);
    // startService answers false with this reason for the name.
    void failService(const QString& name, const QString& reason) { m_failing.insert(name, reason); }

    QList<ProcessEntry> processes(QString* why = nullptr) override;
    QString commandLine(qint64 pid) override;
    bool terminate(const ProcessEntry& process, QString* why = nullptr) override;
    bool startService(const QString& name, QString* why = nullptr) override;
    // The answer of a privileged helper's restart, NotNeeded unless set.
    void setPrivilegedRestart(PrivilegedRestart answer, QString why = {})
    {
        m_privilegedAnswer = answer;
        m_privilegedWhy = std::move(why);
    }
    PrivilegedRestart restartL2tpServicesPrivileged(QString* why = nullptr) override;
    int privilegedRestarts() const { return m_privilegedRestarts; }

    const QList<qint64>& terminated() const { return m_terminated; }
    // Every request, failed ones too.
    const QStringList& serviceStarts() const { return m_serviceStarts; }

private:
    QList<ProcessEntry> m_processes;
    QHash<qint64, QString> m_commandLines;
    QHash<QString, QString> m_failing;
    QList<qint64> m_terminated;
    QStringList m_serviceStarts;
    PrivilegedRestart m_privilegedAnswer = PrivilegedRestart::NotNeeded;
    QString m_privilegedWhy;
    int m_privilegedRestarts = 0;
};

} // namespace pxn
