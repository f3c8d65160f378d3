/*
 * Sends a series of echo requests from a worker thread and shows the replies and their running
 * statistics in a small window. The worker leaves the widgets to the GUI thread: it posts its
 * results as queued calls, the last of them workerDone. The counter m_run is the stop signal, as a
 * worker goes on only while it equals the number the run started with. A new host given during a
 * run waits in m_nextHost until workerDone has joined the old thread.
 */
#include "lines/TForm1.h"

#include "lines/LatencyMessages.h"
#include "lines/LatencyToolTip.h"
#include "shell/AppContext.h"
#include "shell/MessageBoxes.h"
#include "shell/SplitRule.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

namespace pxn {

TForm1::TForm1(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_context(context)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(m_context.texts()(kSpeedTestTitle));
    // the list and the button keep their places; the statistics take a strip below them
    setFixedSize(254, 261);
    setModal(false);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(4, 3, 245, 161);
    Button1 = new QPushButton(m_context.texts()(kRetryTest), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(88, 172, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    statslabel = new QLabel(this);
    statslabel->setObjectName(QStringLiteral("statslabel"));
    statslabel->setGeometry(4, 203, 245, 54);
    statslabel->setWordWrap(true);
    statslabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TForm1::~TForm1()
{
    // The worker uses this object's members, so it must end before they go: the changed number
    // stops its loop, m_cancel is the token its echo calls were given, and join waits for it.
    // Destroying a joinable std::thread would terminate the program.
    m_run.fetch_add(1);
    m_cancel.cancel();
    if (m_worker.joinable())
        m_worker.join();
}

void TForm1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm1::FormShow()
{
    // The texts are read again at each show, so a language changed since the constructor takes
    // effect.
    const Texts texts = m_context.texts();
    setWindowTitle(texts(kSpeedTestTitle));
    Button1->setText(texts(kRetryTest));
}

void TForm1::Button1Click()
{
    ListBox1->clear();
    emit retestRequested();
}

void TForm1::run(const QString& host)
{
    if (running()) {
        m_run.fetch_add(1); // the run in flight stops after its request
        // Only the newest host is kept; a second call during the same run replaces the first.
        m_nextHost = host;
        return;
    }
    startWorker(host);
}

void TForm1::startWorker(const QString& host)
{
    // fetch_add returns the old value, so with m_run at 4 this run gets number 5.
    const quint64 run = m_run.fetch_add(1) + 1;
    m_runStats.clear();
    statslabel->clear();
    IcmpEcho& echo = m_context.icmp;
    m_worker = std::thread([this, &echo, host, run] {
        for (int i = 0; i < kRequests && m_run.load() == run; ++i) {
            const EchoResult reply = echo.echo(host, kPacketSize, kTtl, kTimeoutMs, &m_cancel);
            using Status = EchoResult::Status;
            if (reply.status == Status::NotPermitted) {
                QMetaObject::invokeMethod(
                    this,
                    [this, reason = reply.error, run] {
                        // Checked again on the GUI thread, since the run may have been superseded
                        // while the call waited in the queue.
                        if (m_run.load() == run)
                            emit echoRefused(reason);
                    },
                    Qt::QueuedConnection);
                break;
            }
            if (reply.status != Status::Reply && reply.status != Status::TimedOut)
                break;
            QMetaObject::invokeMethod(
                this,
                [this, reply, run] {
                    if (m_run.load() == run)
                        ICMPReply(reply);
                },
                Qt::QueuedConnection);
        }
        // Posted without a run check, whatever ended the loop, because the thread still has to be
        // joined.
        QMetaObject::invokeMethod(
            this, [this] { workerDone(); }, Qt::QueuedConnection);
    });
}

void TForm1::workerDone()
{
    // Joined before startWorker assigns m_worker, as assigning to a joinable std::thread
    // terminates the program.
    m_worker.join();
    if (m_nextHost) {
        const QString host = *std::exchange(m_nextHost, std::nullopt);
        startWorker(host);
        return;
    }
    emit runFinished();
}

QString TForm1::resultLine(const QString& name, qint64 t)
{
    if (t >= kTimeoutMs)
        return QStringLiteral("Request timed out.");
    return QString::asprintf("%s:  time%s%d ms", name.toUtf8().constData(), t == 0 ? "<1" : "=",
                             int(t));
}

void TForm1::ICMPReply(const EchoResult& reply)
{
    const QString name = splitSlots<5>(m_lineSelector ? m_lineSelector->currentText() : QString(),
                                     QStringLiteral(","))[1];
    if (name.isEmpty())
        m_context.messageBoxes.show(this, {m_context.applicationTitle,
                                           m_context.texts()(kLineNameMissing), MessageIcon::None,
                                           MessageButtons::Ok});
    // A reply of 12.7 ms is listed as 12, while the statistics get the unrounded time, or nullopt
    // for a timeout.
    ListBox1->addItem(resultLine(name, qint64(std::floor(reply.roundTripMs))));
    m_runStats.add(reply.status == EchoResult::Status::Reply ? std::optional(reply.roundTripMs)
                                                             : std::nullopt);
    statslabel->setText(latencyStatsText(m_context.texts(), *m_runStats.stats()));
}

} // namespace pxn
