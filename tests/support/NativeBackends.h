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

} // namespace pxn::test
