/*
 * Holds a default route in memory and announces its replacement when a test calls set().
 */
#pragma once

#include "platform/NetworkWatch.h"

#include <utility>

namespace pxn::test {

// A network whose changes the test tells.
class PlayedNetwork final : public NetworkWatch
{
public:
    explicit PlayedNetwork(DefaultRoute route = {}) : m_route(std::move(route)) {}
    DefaultRoute current() const override { return m_route; }
    void set(NetworkChange change, DefaultRoute route)
    {
        // Stored before the signal, so a slot that calls current() sees the new route.
        m_route = std::move(route);
        emit changed(change, m_route);
    }

private:
    DefaultRoute m_route;
};

} // namespace pxn::test
