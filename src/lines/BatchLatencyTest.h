#pragma once

#include "lines/LineListModel.h"
#include "lines/ThreadPool.h"
#include "platform/EchoCancel.h"
#include "platform/IcmpEcho.h"
#include "platform/PortProbe.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace pxn {

// The production values; tests shorten the echo time-out and the pool's adjust interval.
struct BatchTestOptions
{
    int timeoutMs = 4000;
    ThreadPool::Limits pool;
};

// The batch latency test's machinery: the worker pingthread queues one
// measurement per row every 50 ms, pass after pass, into the pool tp1, whose
// threads send the echo requests. Rows are read and written only on the
// thread that owns the model; the worker walks a copy of the rows taken there
// at the start of each pass, and results come back through a mailbox that the
// owning thread empties. A row whose last task still waits in the queue is
// not queued again, so silent lines cannot pile up tasks; a task of a paused
// or replaced run sends nothing. Where the echo of a row fails, its task may
// also time a TCP connection to the line's PPTP port, so that a line whose
// servers only drop ICMP can be told from one that is down; those probes start
// at most one per pace step and keep to the echo's time-out.
class BatchLatencyTest final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDataSize = 56;
    static constexpr int kTtl = 64;
    static constexpr int kPaceMs = 50;
    static constexpr quint16 kVpnPort = 1723; // PPTP

    // running is the client's BatchTestRunning; failureText renders the delay
    // of a row that did not answer.
    BatchLatencyTest(std::atomic<bool>& running, IcmpEcho& echo, LineListModel& model,
                     std::function<QString()> failureText, BatchTestOptions options = {},
                     QObject* parent = nullptr);
    // Cancels the measurements in flight and ends the worker and the pool.
    ~BatchLatencyTest() override;

    // With the flag set: starts the worker over the rows in their current
    // order, unless one still runs; that one carries on. Results of earlier
    // runs are dropped from now on.
    void start();
    // Asks the worker to end now; the measurements in flight are dropped.
    void stop();
    bool workerRunning() const;
    // The VPN-port probe of rows whose echo failed; none: no probe. Read by
    // the tasks as they run.
    void setPortProbe(PortProbe* probe) { m_portProbe.store(probe); }

    int taskCount() const { return m_tp1.taskCount(); }
    int threadCount() const { return m_tp1.threadCount(); }

    // The delay text of a round trip: nine tenths of its whole milliseconds.
    static QString delayText(double roundTripMs);

signals:
    // On the owning thread: the worker finished a pass (sort and count here,
    // in a direct connection: the next pass takes the rows in the order they
    // have afterwards), and the worker ended.
    void passEnded();
    void workerEnded();
    // On the owning thread, once per run: the system refused this program an
    // ICMP socket (reason: the system's words). The rows stay as they are.
    void echoRefused(const QString& reason);
    // A result reached its row (false: dropped).
    void resultHandled(bool applied);

private:
    struct Target
    {
        LineListModel::RowId row;
        QString ip;
    };
    using Pass = std::shared_ptr<const std::vector<Target>>;
    using RowKey = std::pair<quint32, quint32>;

    // The name lookups of one pass: each host is looked up once, by the first
    // task that needs it; later ones wait for that answer.
    struct PassLookups
    {
        std::mutex mutex;
        std::map<QString, std::shared_future<HostAddress>> byHost;
    };

    struct Mail
    {
        enum class Kind
        {
            Result,
            PassEnd,
            WorkerEnd,
            Refused,
            Probe
        } kind;
        LineListModel::RowId row;
        quint64 run = 0;
        std::optional<double> roundTripMs; // nullopt: no reply
        QString reason;                    // Refused
        std::optional<VpnPortProbe> probe; // Probe
    };

    void pingthreadExecute();
    void tp1ProcessRequest(const Target& target, quint64 run, PassLookups& lookups);
    HostAddress resolveOnce(PassLookups& lookups, const QString& host, int timeoutMs);
    // nullopt: no probe made, or it was cancelled.
    std::optional<VpnPortProbe> probeVpnPort(const QString& address, quint64 run);
    // Waits for the next free pace step of the probes; false when the run ended meanwhile.
    bool waitProbeTurn(quint64 run);
    bool isCurrent(quint64 run) const;
    // false when the row's last task still waits for a thread
    bool claimRow(LineListModel::RowId row);
    void publishRows();
    void post(Mail mail);
    Q_INVOKABLE void deliverMail();
    void apply(const Mail& mail);
    bool sleepPace();

    std::atomic<bool>& m_running;
    IcmpEcho& m_echo;
    LineListModel& m_model;
    std::function<QString()> m_failureText;
    const int m_timeoutMs;

    std::atomic<quint64> m_run{0};
    std::atomic<PortProbe*> m_portProbe{nullptr};
    quint64 m_refusalShownRun = 0; // owning thread

    mutable std::mutex m_mutex; // the worker, its rows and its wake-ups
    std::condition_variable m_wake;
    std::thread m_worker;
    bool m_workerActive = false;
    bool m_shutdown = false;
    Pass m_rows;
    quint64 m_rowsVersion = 0;
    std::set<RowKey> m_queuedRows;
    std::chrono::steady_clock::time_point m_nextProbe;

    std::mutex m_mailMutex;
    std::vector<Mail> m_mail;
    bool m_deliveryPending = false;

    // ends the echoes and lookups of running tasks, so that the pool's end need not wait
    EchoCancel m_cancel;
    // last, so that it is gone before anything its tasks use
    ThreadPool m_tp1;
};

} // namespace pxn
