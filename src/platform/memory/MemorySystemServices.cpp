#include "platform/memory/MemorySystemServices.h"

#include <algorithm>

namespace pxn {

void MemorySystemServices::addProcess(const ProcessEntry& process, const QString& commandLine)
{
    m_processes.append(process);
    std::sort(m_processes.begin(), m_processes.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    m_commandLines.insert(process.pid, commandLine);
}

QList<ProcessEntry> MemorySystemServices::processes(QString*)
{
    return m_processes;
}

QString MemorySystemServices::commandLine(qint64 pid)
{
    return m_commandLines.value(pid);
}

bool MemorySystemServices::terminate(const ProcessEntry& process, QString* why)
{
    if (!m_processes.removeOne(process)) {
        if (why)
            *why = QStringLiteral("process %1 is not running").arg(process.pid);
        return false;
    }
    m_commandLines.remove(process.pid);
    m_terminated.append(process.pid);
    return true;
}

bool MemorySystemServices::startService(const QString& name, QString* why)
{
    m_serviceStarts.append(name);
    const auto failing = m_failing.constFind(name);
    if (failing == m_failing.cend())
        return true;
    if (why)
        *why = *failing;
    return false;
}

PrivilegedRestart MemorySystemServices::restartL2tpServicesPrivileged(QString* why)
{
    if (m_privilegedAnswer != PrivilegedRestart::NotNeeded) {
        ++m_privilegedRestarts;
        if (why)
            *why = m_privilegedWhy;
    }
    return m_privilegedAnswer;
}

} // namespace pxn
