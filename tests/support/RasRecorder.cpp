/*
 * Collects the dialer's notifications under a mutex, and wakes the waiting test after each one so
 * it can check its condition again. Readers work on copies of the list.
 */
#include "support/RasRecorder.h"

#include <algorithm>

namespace pxn::test {

RasNotifier RasRecorder::notifier()
{
    // The callback holds a bare pointer to this recorder, which must outlive every copy of it. The
    // thread id noted is that of the notifying thread.
    return [this](RasHandle handle, quint16 state, quint32 error) {
        std::lock_guard lock(m_mutex);
        m_items.push_back({handle, state, error, std::this_thread::get_id()});
        m_changed.notify_all();
    };
}

std::vector<RasRecorder::Item> RasRecorder::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::vector<quint16> RasRecorder::states() const
{
    std::vector<quint16> states;
    for (const Item& item : items())
        states.push_back(item.state);
    return states;
}

std::vector<quint16> RasRecorder::states(RasHandle handle) const
{
    std::vector<quint16> states;
    for (const Item& item : items()) {
        if (item.handle == handle)
            states.push_back(item.state);
    }
    return states;
}

std::size_t RasRecorder::size() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

bool RasRecorder::waitFor(const std::function<bool(const std::vector<Item>&)>& done)
{
    std::unique_lock lock(m_mutex);
    // done runs with m_mutex held, so it must look only at the list it is given; calling items()
    // or size() from it would deadlock. It is checked before the first wait, so notifications that
    // came earlier count.
    return m_changed.wait_for(lock, kBound, [&] { return done(m_items); });
}

bool RasRecorder::waitForState(quint16 state)
{
    return waitFor([state](const std::vector<Item>& items) {
        return std::any_of(items.begin(), items.end(),
                           [state](const Item& i) { return i.state == state; });
    });
}

bool RasRecorder::waitForError()
{
    return waitFor([](const std::vector<Item>& items) {
        return std::any_of(items.begin(), items.end(), [](const Item& i) { return i.error != 0; });
    });
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the time, so one that already holds succeeds even with a
    // bound of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace pxn::test
