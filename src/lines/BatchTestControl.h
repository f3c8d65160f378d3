#pragma once

#include "lines/BatchLatencyTest.h"

#include <QObject>
#include <mutex>

namespace pxn {

struct AppContext;
class LineListView;
struct MainControls;

// The batch latency test as the main window shows it: the button btn_speed,
// the pool counter lbl_info and the refresh timer Timer1.
class BatchTestControl final : public QObject
{
    Q_OBJECT
public:
    BatchTestControl(AppContext& context, MainControls& window, LineListView& list,
                     BatchTestOptions options = {});

    void btn_speedClick();
    // Ends the worker; the flag, the caption and Timer1 belong to the caller.
    void stop() { m_test.stop(); }
    // lbl_info := queued tasks "/" threads of tp1.
    void showpoolcount();

    BatchLatencyTest& test() { return m_test; }

private:
    void start();
    void pause();

    AppContext& m_context;
    MainControls& m_window;
    LineListView& m_list;
    std::mutex m_countMutex; // every caller of showpoolcount
    BatchLatencyTest m_test;
};

} // namespace pxn
