#include "lines/BatchLatencyTest.h"

#include "platform/IcmpEcho.h"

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
    {
        const std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // the pool goes first among the members and waits for its running tasks
}

QString BatchLatencyTest::delayText(double roundTripMs)
{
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
    if (m_worker.joinable())
        m_worker.join(); // it saw the flag cleared and is on its way out
    m_workerActive = true;
    m_worker = std::thread([this] { pingthreadExecute(); });
}

void BatchLatencyTest::stop()
{
    m_run.fetch_add(1);
    m_wake.notify_all();
}

bool BatchLatencyTest::workerRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_workerActive;
}

void BatchLatencyTest::publishRows()
{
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
        m_tp1.post([this, target, run] { tp1ProcessRequest(target, run); });
        if (++next < pass->size())
            continue;

        // The pass is over: the owning thread sorts, then hands over the rows
        // in their new order.
        post({Mail::Kind::PassEnd, {}, 0, {}});
        std::unique_lock lock(m_mutex);
        while (m_rowsVersion == version && !m_shutdown && m_running.load())
            m_wake.wait_for(lock, std::chrono::milliseconds(kPaceMs));
        pass = m_rows;
        version = m_rowsVersion;
        next = 0;
    }
    post({Mail::Kind::WorkerEnd, {}, 0, {}});
}

void BatchLatencyTest::tp1ProcessRequest(const Target& target, quint64 run)
{
    const EchoResult result = m_echo.echo(target.ip, kDataSize, kTtl, m_timeoutMs);
    // a paused test drops here; a result of an earlier run where it arrives
    if (!m_running.load())
        return;
    Mail mail{Mail::Kind::Result, target.row, run, {}};
    if (result.status == EchoResult::Status::Reply)
        mail.roundTripMs = result.roundTripMs;
    post(std::move(mail));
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
        }
        emit resultHandled(applies);
        break;
    }
    case Mail::Kind::PassEnd:
        if (m_running.load() && passEnded)
            passEnded();
        publishRows();
        break;
    case Mail::Kind::WorkerEnd:
        if (workerEnded)
            workerEnded();
        break;
    }
}

} // namespace pxn
