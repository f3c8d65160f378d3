#include "platform/windows/DpapiSecretProtector.h"
#include "platform/windows/WinCharMapper.h"
#include "platform/windows/WinIcmpEcho.h"
#include "platform/windows/WinPortProbe.h"
#include "support/NativeBackends.h"

namespace pxn::test {

NativeBackends nativeBackends(const QString&)
{
    // DPAPI keeps its key with the user's profile, not in a file of ours
    return {std::make_unique<DpapiSecretProtector>(), std::make_unique<WinIcmpEcho>(),
            std::make_unique<WinPortProbe>()};
}

const CharMapper& nativeMapper()
{
    static const WinCharMapper mapper;
    return mapper;
}

bool nativeMapperReady(QString*)
{
    return true; // the system's own mapping, always there
}

} // namespace pxn::test
