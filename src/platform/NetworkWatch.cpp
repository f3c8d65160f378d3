/*
 * Compares two default-route snapshots and names the outcome; both functions depend on their
 * arguments alone.
 */
#include "platform/NetworkWatch.h"

namespace pxn {

NetworkChange classifyNetworkChange(const DefaultRoute& before, const DefaultRoute& after)
{
    if (before.present && !after.present)
        return NetworkChange::Gone;
    if (!before.present && after.present)
        return NetworkChange::Back;
    // The two flags are equal by now, so testing one covers both; without a route, leftover
    // interface or gateway values must not count as a move.
    if (!before.present)
        return NetworkChange::None;
    if (before.interfaceIndex != after.interfaceIndex || before.gateway != after.gateway)
        return NetworkChange::Moved;
    return NetworkChange::None;
}

const char* networkChangeName(NetworkChange change)
{
    switch (change) {
    case NetworkChange::None:
        return "none";
    case NetworkChange::Gone:
        return "gone";
    case NetworkChange::Back:
        return "back";
    case NetworkChange::Moved:
        return "moved";
    }
    return "";
}

} // namespace pxn
