#pragma once

#include "app/Tfrmmain.h"
#include "platform/sim/SimRas.h"
#include "supervision/DialMonitor.h"
#include "supervision/StatusDisplay.h"
#include "supervision/Supervision.h"
#include "support/BackendSimSuite.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"
#include "support/WindowSteps.h"
#include "vpn/ConnectionControl.h"
#include "vpn/ConnectionSession.h"
#include "vpn/Connector.h"
#include "vpn/ControlSets.h"
#include "vpn/Disconnector.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace pxn::test {

// The catalogue of these tests: one area whose lines point at the addresses
// of the back-end simulator's data, each with the line type under test.
struct TestLine
{
    const char* name;
    const char* address;
    const char* type; // nullptr: the record ends before the type
};
extern const TestLine kTestLines[];
extern const int kTestLineCount;
inline const QString kTestArea = QStringLiteral("测试区");

// A main window with its dial components on the simulated dialer, logged in
// as demo at the back-end simulator (the state filled as the login and the
// first show fill it), the timers held so only the test makes them tick.
class ConnectionWindowTest : public BackendSimTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    ConnectionControl& connection() { return window->connection(); }
    Connector& connector() { return connection().connector(); }
    Disconnector& disconnector() { return connection().disconnector(); }
    ConnectionSession& session() { return connection().session(); }
    DialMonitor& monitor() { return window->supervision().monitor(); }
    StatusDisplay& status() { return window->supervision().statusDisplay(); }
    // The line-change restart runs this instead of the automatic line change.
    void replaceLineChange(std::function<void()> change);

    // Area and line chosen as the user chooses them: the line list filled
    // and the line's row focused.
    void chooseLine(const QString& name);
    // Chooses the line and presses the connect button.
    void connectTo(const QString& name);
    // Moves the window's clock and the dialer's clock on together.
    void advance(qint64 ms) { t.clock.advance(ms); }
    // Plays scenario for dials of the server address.
    void playFor(const QString& address, const SimRasScenario& scenario);
    void playByDefault(const SimRasScenario& scenario);
    // Connects the line and lets the dial come up and the poll see it.
    void connectAndComeUp(const QString& name);

    SimDialRecord lastDial() const;
    bool entryExists(const QString& entry);
    QList<RasActiveConnection> activeConnections();
    QColor colourOf(const QWidget* widget) const;
    QString panel(int index) const { return window->statusPanel(index)->text(); }
    // Which of the controls the idle set opens are enabled, as one text.
    QString idleControlsEnabled() const;
    // Lets the timer's own ticks through again, or holds them once more.
    void letTick(QTimer* timer) { timer->removeEventFilter(m_timerHold); }
    void holdTicks(QTimer* timer) { timer->installEventFilter(m_timerHold); }

    static inline BackendSimProcess*& sim = BackendSimSuite::sim;
    TestContext t;
    SimRasScript script;
    std::unique_ptr<Tfrmmain> window;
    QList<QPair<QString, QString>> balloons;
    int routeRemovals = 0;

private:
    QObject* m_timerHold = nullptr;
};

} // namespace pxn::test
