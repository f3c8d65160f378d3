#pragma once

#include "app/ReconnectPolicy.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace pxn {

struct AppContext;
class MainWindowControl;
class NetworkWatch;
class SleepWatch;
enum class NetworkChange;
struct DefaultRoute;

// Brings the link through changes of the network: when the default route
// goes, a link that was up (or being brought up) is hung up at once and the
// window says it waits for the network; no dial goes out until the route is
// back, then the remembered line is dialled at once and again at the redial
// interval until it holds.
class NetworkReconnect final : public QObject
{
    Q_OBJECT
public:
    NetworkReconnect(AppContext& context, NetworkWatch& watch, MainWindowControl& control,
                     QObject* parent = nullptr);

    const ReconnectPolicy& policy() const { return m_policy; }

    // Before a sleep the link is hung up cleanly and the line remembered;
    // after the resume it is dialled again once the network is there.
    void followSleep(SleepWatch& sleep);

    static constexpr int kTickMs = 1000;
    // the redial interval when the settings give none
    static constexpr int kDefaultIntervalMs = 20000;

private:
    void networkChanged(NetworkChange change, const DefaultRoute& now);
    void phaseChanged(const QString& phase);
    void act(ReconnectPolicy::Action action);
    void dial();
    void showWaiting();
    qint64 nowMs() const;
    void refreshSettings();
    void aboutToSleep();
    void resumed();
    quint32 failureCode() const;

    AppContext& m_context;
    NetworkWatch& m_watch;
    MainWindowControl& m_control;
    ReconnectPolicy m_policy;
    QTimer m_tick;
    QString m_line;
    QString m_phase;
    bool m_dialling = false; // a dial of ours is under way
};

} // namespace pxn
