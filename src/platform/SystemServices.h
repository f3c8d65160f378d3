#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace pxn {

// One running process as a snapshot saw it. startTime tells a process from a
// later one that was given the same id, so a stale entry never hits a stranger.
struct ProcessEntry
{
    qint64 pid = 0;
    QString executableName; // file name of the program, without its folder
    quint64 startTime = 0;

    friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

// How the restart of the L2TP services by a privileged helper went.
enum class PrivilegedRestart
{
    NotNeeded,        // this process has the rights: it restarts them itself, step by step
    Restarted,        // the helper ended the service process and started the services
    NoServiceProcess, // the helper found no service process; it did nothing else
    Failed,           // refused (the administrator's consent) or failed, with the reason
};

// The processes and services of the machine. Calls block for a short while
// (a service start waits for the service manager's answer, not for the service)
// and may be made from any one thread at a time. A call that fails says why
// in *why.
class SystemServices
{
public:
    virtual ~SystemServices() = default;

    // The running processes, in ascending id order. Empty with *why when no
    // snapshot could be taken.
    virtual QList<ProcessEntry> processes(QString* why = nullptr) = 0;
    // The command line of a process, its arguments joined by single blanks;
    // empty when the process is gone or cannot be read.
    virtual QString commandLine(qint64 pid) = 0;
    // Ends the process at once, without letting it clean up. Refused for a
    // process that is no longer the one the entry describes, for the process
    // itself and for one the caller has no right to end.
    virtual bool terminate(const ProcessEntry& process, QString* why = nullptr) = 0;
    // Asks the service manager to start the service; true once it accepted the
    // request (also when the service already runs). Does not wait for it to run.
    virtual bool startService(const QString& name, QString* why = nullptr) = 0;
    // Raises the rights the process needs to reach other processes; true when
    // there is nothing to raise, as with Linux, where rights come with the user.
    virtual bool enableDebugPrivilege(QString* why = nullptr)
    {
        Q_UNUSED(why);
        return true;
    }
    // Where this process lacks the rights to end the service process and start
    // services (a Windows client running as the user), a privileged helper
    // does the whole restart of the L2TP preparation, waits included, in one
    // step it is asked for: it blocks until that ended. NotNeeded elsewhere.
    virtual PrivilegedRestart restartL2tpServicesPrivileged(QString* why = nullptr)
    {
        Q_UNUSED(why);
        return PrivilegedRestart::NotNeeded;
    }
};

// What the L2TP preparation restarts: the first process named processName
// (compared in lower case) whose command line contains commandLineFragment is
// ended, then the services are started in this order. A process that
// isOwnInstance recognises by its command line (an instance the dialers run
// for one dial, maybe carrying another user's link) is never the one.
struct L2tpServiceSettings
{
    QString processName;
    QString commandLineFragment;
    QStringList services;
    std::function<bool(const QString& commandLine)> isOwnInstance = {};
};

// The process the L2TP preparation ends, if any; *why says why none was found
// when the process list could not be read.
std::optional<ProcessEntry> findL2tpServiceProcess(SystemServices& services,
                                                   const L2tpServiceSettings& settings,
                                                   QString* why = nullptr);

} // namespace pxn
