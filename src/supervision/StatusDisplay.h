#pragma once

#include <QObject>
#include <functional>

namespace pxn {

struct AppContext;
struct MainControls;

// Online time and traffic of the connection every four seconds, and the
// line list's refresh during a batch latency test.
class StatusDisplay final : public QObject
{
    Q_OBJECT
public:
    StatusDisplay(AppContext& context, MainControls& window);

    void rast12Timer();
    void Timer1Timer();

    // The line list sorted ascending by its current sort column, then the
    // pool counts shown (the batch latency test provides both).
    std::function<void()> sortLinesAscending;
    std::function<void()> showpoolcount;

private:
    AppContext& m_context;
    MainControls& m_window;
};

} // namespace pxn
