#pragma once

#include <atomic>

namespace pxn {

// Ends the echo requests and name lookups that were handed it, at once and from any thread.
// Once cancelled it stays so.
class EchoCancel
{
public:
    EchoCancel();
    ~EchoCancel();
    EchoCancel(const EchoCancel&) = delete;
    EchoCancel& operator=(const EchoCancel&) = delete;

    void cancel();
    bool cancelled() const;
    // Readable once cancelled, for a wait that watches it next to its sockets; -1 when none
    // could be made (the waits then only see the cancel when they end).
    int descriptor() const { return m_fd; }

private:
    std::atomic<bool> m_cancelled{false};
    int m_fd = -1;
};

} // namespace pxn
