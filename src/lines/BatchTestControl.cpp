/*
 * Connects the batch test to the main window: a click on the button starts or pauses the test, and
 * the test's signals sort the list, update the counter and report a refused echo. start() and
 * pause() change the shared running flag, the button's caption and the timer together, and the
 * test's threads read that flag.
 */
#include "lines/BatchTestControl.h"

#include "lines/EchoRefusedNotice.h"
#include "lines/LatencyMessages.h"
#include "lines/LatencyToolTip.h"
#include "lines/LineListView.h"
#include "shell/AppContext.h"
#include "shell/MainControls.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace pxn {

BatchTestControl::BatchTestControl(AppContext& context, MainControls& window, LineListView& list,
                                   BatchTestOptions options)
    : QObject(window.mainWindow), m_context(context), m_window(window), m_list(list),
      m_test(
          context.state.BatchTestRunning, context.icmp, list.model(),
          [&context] { return context.texts()(kPingFailed); }, options)
{
    // Runs as a direct call on the owning thread. The test takes its next rows right after this
    // returns, so the sort must be finished here.
    connect(&m_test, &BatchLatencyTest::passEnded, this, [this] {
        m_list.sortRows();
        showpoolcount();
    });
    connect(&m_test, &BatchLatencyTest::workerEnded, this,
            [this] { m_window.lbl_info->setText(kPoolCountUnknown); });
    connect(&m_test, &BatchLatencyTest::echoRefused, this,
            [this](const QString& reason) { showEchoRefused(m_context, m_window, reason); });
    list.model().latencyToolTip = [&context](const ps& row, const LineLatency& latency) {
        return latencyToolTip(context.texts(), row, latency);
    };
    connect(m_window.btn_speed, &QPushButton::clicked, this, &BatchTestControl::btn_speedClick);
    connect(&m_list, &LineListView::headerSorted, this, &BatchTestControl::showpoolcount);
}

void BatchTestControl::btn_speedClick()
{
    if (m_window.IPAddrTxt->currentText().trimmed().isEmpty()) {
        m_window.IPAddrTxt->setFocus();
        return;
    }
    if (auto* sb001 = m_window.mainWindow->findChild<QStatusBar*>(QStringLiteral("sb001")))
        sb001->clearMessage();
    // The caption is the state this looks at: start() sets the pause text and pause() sets the
    // other one.
    if (m_window.btn_speed->text() != m_context.texts()(kBatchTestPause))
        start();
    else
        pause();
}

void BatchTestControl::start()
{
    m_list.setSortState(LineListModel::Delay, Qt::AscendingOrder);
    // Set before m_test.start(), as a worker that finds the flag false ends.
    m_context.state.BatchTestRunning = true;
    const bool probe = m_context.state.PortProbeEnabled != QLatin1String("1");
    m_test.setPortProbe(probe ? m_context.portProbe : nullptr);
    m_test.start();
    m_window.btn_speed->setText(m_context.texts()(kBatchTestPause));
    m_window.Timer1->start();
}

void BatchTestControl::pause()
{
    // Clearing the flag ends the worker at its next pace step; stop() alone only outdates the run
    // and wakes the waiters.
    m_context.state.BatchTestRunning = false;
    m_window.btn_speed->setText(m_context.texts()(kBatchTestCaption));
    m_list.sortRows();
    m_test.stop();
    m_window.Timer1->stop();
}

void BatchTestControl::showpoolcount()
{
    const std::lock_guard lock(m_countMutex);
    m_window.lbl_info->setText(QString::number(m_test.taskCount()) + QLatin1Char('/') +
                               QString::number(m_test.threadCount()));
}

} // namespace pxn
