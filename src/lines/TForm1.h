#pragma once

#include "lines/LatencyWindow.h"
#include "platform/EchoCancel.h"
#include "platform/IcmpEcho.h"

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <optional>
#include <thread>

class QLabel;
class QListWidget;
class QPushButton;

namespace pxn {

struct AppContext;

// The speed-test window for one line: seven echo requests, one result line
// each. The requests run on a thread of their own, one after the other, so
// the windows stay responsive while each waits up to its time-out.
class TForm1 : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRequests = 7;
    static constexpr int kTimeoutMs = 1000;
    static constexpr int kPacketSize = 32;
    static constexpr int kTtl = 64;

    explicit TForm1(AppContext& context, QWidget* parent = nullptr);
    // Cancels the request in flight and waits for its thread.
    ~TForm1() override;

    QListWidget* ListBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    // Statistics of the run's round trips, below the button.
    QLabel* statslabel = nullptr;

    // Sends the seven requests to host. While a run is in progress, that run
    // ends after its current request (its later lines are dropped) and this
    // one follows.
    void run(const QString& host);
    bool running() const { return m_worker.joinable(); }

    void Button1Click();
    void FormShow();
    void ICMPReply(const EchoResult& reply);

    // The main window's line selector IPAddrTxt, whose text names the line
    // in each result.
    void setLineSelector(QComboBox* selector) { m_lineSelector = selector; }

    // The result line for a round trip of t milliseconds (t < 1000) or a
    // time-out (t >= 1000).
    static QString resultLine(const QString& name, qint64 t);

signals:
    // The last run ended (all requests sent, or one failed).
    void runFinished();
    // Button1: the main window's single test, run again.
    void retestRequested();
    // The system refused this program an ICMP socket (reason: its words); the
    // run ended without a line.
    void echoRefused(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startWorker(const QString& host);
    void workerDone();

    AppContext& m_context;
    EchoCancel m_cancel;
    std::thread m_worker;
    std::atomic<quint64> m_run{0};
    std::optional<QString> m_nextHost;
    LatencyWindow m_runStats; // on the window's thread
    QPointer<QComboBox> m_lineSelector;
};

} // namespace pxn
