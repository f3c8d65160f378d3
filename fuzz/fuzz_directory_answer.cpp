// The directory answer: no field holds the separator it was cut at, and the
// answer put together again from its fields parses to the same fields.
#include "FuzzCheck.h"
#include "account/DirectoryAnswer.h"

using namespace pxn;

namespace {

bool sameFields(const DirectoryAnswer& a, const DirectoryAnswer& b)
{
    return a.clientPublicIp == b.clientPublicIp && a.bypassRouteAddress == b.bypassRouteAddress &&
           a.latestVersion == b.latestVersion && a.updateMode == b.updateMode &&
           a.serviceNode == b.serviceNode && a.updateUrl == b.updateUrl &&
           a.ipChangeAllowed == b.ipChangeAllowed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DirectoryAnswer a = DirectoryAnswer::parse(fuzz::text(data, size));
    const QChar bar = QLatin1Char('|');
    const QChar dash = QLatin1Char('-');
    for (const QString* field : {&a.clientPublicIp, &a.bypassRouteAddress, &a.latestVersion,
                                 &a.updateMode, &a.serviceNode, &a.updateUrl, &a.ipChangeAllowed})
        FUZZ_CHECK(!field->contains(bar));
    FUZZ_CHECK(!a.clientPublicIp.contains(dash) && !a.latestVersion.contains(dash));
    FUZZ_CHECK(!a.updateUrl.contains(QLatin1Char(')')));

    // Every field present and free of separators: the answer's own form holds them all.
    const bool plain = !a.clientPublicIp.isEmpty() && !a.bypassRouteAddress.isEmpty() &&
                       !a.bypassRouteAddress.contains(dash) && !a.latestVersion.isEmpty() &&
                       !a.updateMode.isEmpty() && !a.updateMode.contains(dash) &&
                       !a.serviceNode.isEmpty() && !a.updateUrl.isEmpty() &&
                       !a.updateUrl.contains(QLatin1Char('(')) && !a.ipChangeAllowed.isEmpty();
    if (plain) {
        const QString again = a.clientPublicIp + dash + a.bypassRouteAddress + bar +
                              a.latestVersion + dash + a.updateMode + bar + a.serviceNode + bar +
                              QLatin1Char('(') + a.updateUrl + QLatin1Char(')') + bar +
                              a.ipChangeAllowed;
        FUZZ_CHECK(sameFields(DirectoryAnswer::parse(again), a));
    }
    return 0;
}
