/*
 * Cuts the answer at its bars, then cuts the pieces that hold more than one value again. Slots
 * count from 1.
 */
#include "account/DirectoryAnswer.h"

#include "shell/SplitRule.h"

namespace pxn {

DirectoryAnswer DirectoryAnswer::parse(const QString& answer)
{
    // "a-b|7-m|n|(u)|y" fills slots 1 to 5. In "a-b||n" the empty piece vanishes, so "n" lands in
    // slot 2 and is read as the version.
    const auto fields = splitSlots<5>(answer, QStringLiteral("|"));
    const auto addresses = splitSlots<5>(fields[1], QStringLiteral("-"));
    const auto version = splitSlots<5>(fields[2], QStringLiteral("-"));
    // "(" + address + ")": the bracket before vanishes, the one after ends it
    const auto opened = splitSlots<5>(fields[4], QStringLiteral("("));
    const auto closed = splitSlots<5>(opened[1], QStringLiteral(")"));

    DirectoryAnswer a;
    a.clientPublicIp = addresses[1];
    a.bypassRouteAddress = addresses[2];
    a.latestVersion = version[1];
    a.updateMode = version[2];
    a.serviceNode = fields[3];
    a.updateUrl = closed[1];
    a.ipChangeAllowed = fields[5];
    return a;
}

} // namespace pxn
