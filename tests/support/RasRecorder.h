#pragma once

#include "platform/Ras.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pxn::test {

// Collects the dial notifications of any dialer, from whichever thread it calls
// them on, and waits for them. Every wait ends as soon as its condition holds;
// the bound only stops a broken run.
class RasRecorder
{
public:
    struct Item
    {
        RasHandle handle;
        quint16 state;
        quint32 error;
        std::thread::id thread;
    };
    static constexpr std::chrono::seconds kBound{10};

    RasNotifier notifier();
    std::vector<Item> items() const;
    std::vector<quint16> states() const;
    std::vector<quint16> states(RasHandle handle) const;
    std::size_t size() const;

    bool waitFor(const std::function<bool(const std::vector<Item>&)>& done);
    bool waitForState(quint16 state);
    bool waitForError();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Item> m_items;
};

// Polls condition until it holds or the bound passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = RasRecorder::kBound);

} // namespace pxn::test
