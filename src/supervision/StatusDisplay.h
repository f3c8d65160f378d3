#pragma once

#include <QObject>

namespace pxn {

struct AppContext;
class ConnectionSession;
struct MainControls;

// Online time and traffic of the connection every four seconds, and the
// line list's refresh during a batch latency test.
class StatusDisplay final : public QObject
{
    Q_OBJECT
public:
    StatusDisplay(AppContext& context, MainControls& window, ConnectionSession& session);

    void rast12Timer();
    void Timer1Timer();

signals:
    // The line list sorted ascending by its current sort column, then the
    // pool counts shown (the batch latency test provides both).
    void sortLinesAscending();
    void showpoolcount();

private:
    AppContext& m_context;
    MainControls& m_window;
    ConnectionSession& m_session;
};

} // namespace pxn
