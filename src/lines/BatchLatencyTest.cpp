/*
 * Splits the test over three kinds of thread: the owning thread publishes a snapshot of the rows,
 * the worker offers one row per pace step to the pool, and pool tasks resolve, echo and post mail
 * that apply() writes to the model. After a pass the worker waits until the owning thread has
 * published rows again. A run number, raised by start() and stop(), travels with each measurement,
 * so that outdated results can be dropped. m_mutex guards the worker's state and the rows,
 * m_mailMutex the mailbox.
 */
#include "lines/BatchLatencyTest.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace pxn {

BatchLatencyTest::BatchLatencyTest(std::atomic<bool>& running, IcmpEcho& echo, LineListModel& model,
                                   std::function<QString()> failureText, BatchTestOptions options,
                                   QObject* parent)
    : QObject(parent), m_running(running), m_echo(echo), m_model(model),
      m_failureText(std::move(failureText)), m_timeoutMs(options.timeoutMs), m_tp1(options.pool)
{
}

BatchLatencyTest::~BatchLatencyTest()
{
    // The cancel comes first to end blocking calls. The flag is set under the mutex so that the
    // worker cannot miss it between its test and its wait.
    m_cancel.cancel();
    {
        const std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // the pool goes first among the members and waits for its running tasks, which the cancel
    // has ended or is ending
}

QString BatchLatencyTest::delayText(double roundTripMs)
{
    // The fraction is dropped before the scaling, and the integer division drops another: 45.7
    // becomes 45, then 405 / 10 = 40. A round trip of 1.9 ms shows 0.
    const qint64 whole = qint64(std::floor(roundTripMs));
    return QString::number(9 * whole / 10);
}

void BatchLatencyTest::start()
{
    m_run.fetch_add(1);
    publishRows();
    const std::lock_guard lock(m_mutex);
    if (m_workerActive)
        return;
    // The join holds m_mutex, so a worker that has cleared m_workerActive must not lock m_mutex
    // again; it only posts its last mail.
    if (m_worker.joinable())
        m_worker.join(); // it saw the flag cleared and is on its way out
    m_workerActive = true;
    m_worker = std::thread([this] { pingthreadExecute(); });
}

// This does not end the worker by itself: sleepPace() does that once m_running is false, and the
// caller clears that flag. The new run number makes waiting probes give up and outdates the
// results in flight.
void BatchLatencyTest::stop()
{
    m_run.fetch_add(1);
    m_wake.notify_all();
}

bool BatchLatencyTest::isCurrent(quint64 run) const
{
    return m_running.load() && run == m_run.load();
}

bool BatchLatencyTest::claimRow(LineListModel::RowId row)
{
    const std::lock_guard lock(m_mutex);
    return m_queuedRows.insert({row.fill, row.index}).second;
}

bool BatchLatencyTest::workerRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_workerActive;
}

void BatchLatencyTest::publishRows()
{
    // Must run on the model's thread. A fresh vector is built each time, so a worker still walking
    // the old one through its shared pointer is not disturbed.
    auto rows = std::make_shared<std::vector<Target>>();
    rows->reserve(std::size_t(m_model.rowCount()));
    for (int row = 0; row < m_model.rowCount(); ++row)
        rows->push_back({m_model.rowId(row), m_model.row(row).ip});
    {
        const std::lock_guard lock(m_mutex);
        m_rows = std::move(rows);
        ++m_rowsVersion;
    }
    m_wake.notify_all();
}

// Waits one pace step; false when the worker is to end.
bool BatchLatencyTest::sleepPace()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(kPaceMs), [this] { return m_shutdown; });
    if (m_shutdown || !m_running.load()) {
        m_workerActive = false;
        return false;
    }
    return true;
}

void BatchLatencyTest::pingthreadExecute()
{
    Pass pass;
    quint64 version = 0;
    {
        const std::lock_guard lock(m_mutex);
        pass = m_rows;
        version = m_rowsVersion;
    }
    auto lookups = std::make_shared<PassLookups>();
    std::size_t next = 0;
    while (sleepPace()) {
        if (!pass || pass->empty()) {
            const std::lock_guard lock(m_mutex);
            pass = m_rows;
            version = m_rowsVersion;
            continue;
        }
        const Target& target = pass->at(next);
        const quint64 run = m_run.load();
        // A row still waiting in the queue is skipped but uses up its pace step. The task copies
        // the target and shares lookups, since it may run after the pass is over.
        if (claimRow(target.row))
            m_tp1.post([this, target, run, lookups] { tp1ProcessRequest(target, run, *lookups); });
        if (++next < pass->size())
            continue;

        // The pass is over: the owning thread sorts, then hands over the rows
        // in their new order.
        post({Mail::Kind::PassEnd, {}, 0, {}, {}, {}});
        std::unique_lock lock(m_mutex);
        // The version, not the wake-up, tells that new rows are there. m_running is cleared
        // outside this class, so it is tested again at least every 50 ms.
        while (m_rowsVersion == version && !m_shutdown && m_running.load())
            m_wake.wait_for(lock, std::chrono::milliseconds(kPaceMs));
        pass = m_rows;
        version = m_rowsVersion;
        next = 0;
        lookups = std::make_shared<PassLookups>();
    }
    post({Mail::Kind::WorkerEnd, {}, 0, {}, {}, {}});
}

void BatchLatencyTest::tp1ProcessRequest(const Target& target, quint64 run, PassLookups& lookups)
{
    {
        // Released as soon as the task starts, so the row can be queued again while this
        // measurement still runs.
        const std::lock_guard lock(m_mutex);
        m_queuedRows.erase({target.row.fill, target.row.index});
    }
    // a task of a paused or replaced run sends nothing: its result would be dropped anyway
    if (!isCurrent(run))
        return;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const HostAddress address = resolveOnce(lookups, target.ip, m_timeoutMs);
    if (address.cancelled)
        return;
    EchoResult result;
    result.status = EchoResult::Status::ResolveFailed;
    if (address.resolved()) {
        // the lookup counts against the time-out
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // With 4000 ms allowed, a lookup of 1500 ms leaves 2500 ms for the echo; with nothing left
        // the row counts as timed out and no echo is sent.
        const int left = m_timeoutMs - int(spent);
        if (left > 0)
            result = m_echo.echo(address.address, kDataSize, kTtl, left, &m_cancel);
        else
            result.status = EchoResult::Status::TimedOut;
    }
    if (result.status == EchoResult::Status::Cancelled)
        return;
    // a paused test drops here; a result of an earlier run where it arrives
    if (!m_running.load())
        return;
    if (result.status == EchoResult::Status::NotPermitted) {
        Mail mail{Mail::Kind::Refused, target.row, run, {}, {}, {}};
        mail.reason = result.error;
        post(std::move(mail));
        return;
    }
    Mail mail{Mail::Kind::Result, target.row, run, {}, {}, {}};
    const bool replied = result.status == EchoResult::Status::Reply;
    if (replied)
        mail.roundTripMs = result.roundTripMs;
    post(std::move(mail));
    // the failure is in the row already; the probe's answer follows it
    if (replied || !address.resolved())
        return;
    const std::optional<VpnPortProbe> probe = probeVpnPort(address.address, run);
    if (probe && m_running.load())
        post({Mail::Kind::Probe, target.row, run, {}, {}, probe});
}

std::optional<VpnPortProbe> BatchLatencyTest::probeVpnPort(const QString& address, quint64 run)
{
    PortProbe* const probe = m_portProbe.load();
    if (!probe || !waitProbeTurn(run))
        return std::nullopt;
    const PortProbeResult result = probe->probe(address, kVpnPort, m_timeoutMs, &m_cancel);
    if (result.status == PortProbeResult::Status::Cancelled)
        return std::nullopt;
    return VpnPortProbe{result.open(), result.connectMs};
}

bool BatchLatencyTest::waitProbeTurn(quint64 run)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    // Each caller books a turn under the lock and moves the next one on by 50 ms: three tasks
    // arriving together at an idle moment wait about 0, 50 and 100 ms. Booked turns are not given
    // back when a run ends.
    const Clock::time_point turn = std::max(Clock::now(), m_nextProbe);
    m_nextProbe = turn + std::chrono::milliseconds(kPaceMs);
    m_wake.wait_until(lock, turn, [&] { return m_shutdown || !isCurrent(run); });
    return !m_shutdown && isCurrent(run);
}

HostAddress BatchLatencyTest::resolveOnce(PassLookups& lookups, const QString& host, int timeoutMs)
{
    std::promise<HostAddress> answer;
    std::shared_future<HostAddress> pending;
    bool mine = false;
    {
        // The first task for a host leaves a future in the map and does the lookup after releasing
        // the lock, so tasks for other hosts are not held up. Later ones wait at most timeoutMs
        // for its answer.
        const std::lock_guard lock(lookups.mutex);
        auto found = lookups.byHost.find(host);
        if (found == lookups.byHost.end()) {
            pending = answer.get_future().share();
            lookups.byHost.emplace(host, pending);
            mine = true;
        } else {
            pending = found->second;
        }
    }
    if (mine)
        answer.set_value(m_echo.resolve(host, timeoutMs, &m_cancel));
    else if (pending.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return {QString(), QStringLiteral("no answer from the lookup in time"), false};
    return pending.get();
}

void BatchLatencyTest::post(Mail mail)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mailMutex);
        m_mail.push_back(std::move(mail));
        wake = !std::exchange(m_deliveryPending, true);
    }
    // The mail itself travels under the mailbox's lock; the queued call only
    // wakes the owning thread.
    if (wake)
        QMetaObject::invokeMethod(this, "deliverMail", Qt::QueuedConnection);
}

void BatchLatencyTest::deliverMail()
{
    std::vector<Mail> mail;
    {
        const std::lock_guard lock(m_mailMutex);
        // The mail is taken and the flag cleared under one lock, so mail posted from here on
        // queues a new delivery. Applying it after the unlock lets tasks go on posting meanwhile.
        mail.swap(m_mail);
        m_deliveryPending = false;
    }
    for (const Mail& m : mail)
        apply(m);
}

void BatchLatencyTest::apply(const Mail& mail)
{
    switch (mail.kind) {
    case Mail::Kind::Result: {
        const int row = m_model.rowOf(mail.row);
        const bool applies = m_running.load() && mail.run == m_run.load() && row >= 0;
        if (applies) {
            if (mail.roundTripMs)
                m_model.setDelay(row, delayText(*mail.roundTripMs));
            else
                m_model.setDelay(row, m_failureText ? m_failureText() : QString(), true);
            m_model.recordLatency(row, mail.roundTripMs);
        }
        emit resultHandled(applies);
        break;
    }
    case Mail::Kind::Probe: {
        const int row = m_model.rowOf(mail.row);
        if (m_running.load() && mail.run == m_run.load() && row >= 0)
            m_model.setVpnPortProbe(row, *mail.probe);
        break;
    }
    case Mail::Kind::PassEnd:
        // The slots run before publishRows(), so the new snapshot has their sort order. Without
        // the publishing, the worker would wait at the end of the pass for as long as the test
        // runs.
        if (m_running.load())
            emit passEnded();
        publishRows();
        break;
    case Mail::Kind::WorkerEnd:
        emit workerEnded();
        break;
    case Mail::Kind::Refused:
        // start() raises the run number to at least 1 before it starts the worker, so the initial
        // 0 of m_refusalShownRun matches no run.
        if (m_running.load() && mail.run == m_run.load() && mail.run != m_refusalShownRun) {
            m_refusalShownRun = mail.run;
            emit echoRefused(mail.reason);
        }
        break;
    }
}

} // namespace pxn

// The meta-object code in this unit: the TSan test compiles this file again, and
// its own copy then replaces this whole unit, not part of the library's shared one.
#include "moc_BatchLatencyTest.cpp"
