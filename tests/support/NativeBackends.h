#pragma once

#include "platform/CharMapper.h"
#include "platform/IcmpEcho.h"
#include "platform/PortProbe.h"
#include "platform/SecretProtector.h"

#include <QString>
#include <memory>

namespace pxn::test {

// The operating system's own backends that window tests use for real: the
// Traditional mapping, the saved password's protection, ICMP and port probes.
struct NativeBackends
{
    std::unique_ptr<SecretProtector> secrets; // its key, if any, in the folder given
    std::unique_ptr<IcmpEcho> icmp;
    std::unique_ptr<PortProbe> portProbe;
};
NativeBackends nativeBackends(const QString& folder);

// One mapper for the whole program: loading its tables once is enough.
const CharMapper& nativeMapper();
// Whether the mapper can map; the reason in *why when not.
bool nativeMapperReady(QString* why);

// Whether the system's mapping changes Simplified text at all. Wine's returns
// it unchanged, so checks of Traditional texts are left out there (the calls
// themselves are checked through the Windows mapper's seam).
inline bool systemMapsTraditional()
{
    const QString simplified = QStringLiteral("关于");
    return nativeMapper().toTraditional(simplified) != simplified;
}

} // namespace pxn::test
