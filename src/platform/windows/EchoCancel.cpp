#include "platform/EchoCancel.h"

namespace pxn {

// Windows' waits here are on events, not descriptors: the waiting side looks
// at cancelled() between short waits instead.
EchoCancel::EchoCancel() = default;

EchoCancel::~EchoCancel() = default;

void EchoCancel::cancel()
{
    m_cancelled.store(true);
}

bool EchoCancel::cancelled() const
{
    return m_cancelled.load();
}

} // namespace pxn
