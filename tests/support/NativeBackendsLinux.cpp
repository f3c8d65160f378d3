/*
 * Supplies the Linux backends for the tests, with one shared mapper behind both nativeMapper() and
 * nativeMapperReady().
 */
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxPortProbe.h"
#include "platform/linux/OpenccCharMapper.h"
#include "support/NativeBackends.h"

namespace pxn::test {

namespace {

const OpenccCharMapper& opencc()
{
    // Built on the first call and kept until exit, so references to it stay valid.
    static const OpenccCharMapper mapper;
    return mapper;
}

} // namespace

NativeBackends nativeBackends(const QString& folder)
{
    return {std::make_unique<KeyFileSecretProtector>(folder + QStringLiteral("/secret.key")),
            std::make_unique<LinuxIcmpEcho>(), std::make_unique<LinuxPortProbe>()};
}

const CharMapper& nativeMapper()
{
    return opencc();
}

bool nativeMapperReady(QString* why)
{
    // *why is left untouched when the mapper is loaded, and may be null.
    if (!opencc().isLoaded() && why)
        *why = opencc().error();
    return opencc().isLoaded();
}

} // namespace pxn::test
