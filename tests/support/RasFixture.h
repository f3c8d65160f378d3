#pragma once

#include "platform/Ras.h"
#include "platform/sim/SimRas.h"
#include "support/RasRecorder.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pxn::test {

// The VPN server the dial tests dial.
inline const QString kServer = QStringLiteral("127.0.0.11");

// A VPN entry as the connect writes it, for the given server address.
RasEntryProperties vpnEntry(const QString& server);

using NotificationLog = RasRecorder;

// A simulated dialer on a clock that only moves when the test says so.
class RasFixture : public ::testing::Test
{
protected:
    // declared before the dialer, so it outlives the dialer's last notification
    NotificationLog log;
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    SimRas ras{clock};
    SimRasScript script;

    // Plays scenario for dials of this server address.
    void playFor(const QString& server, const SimRasScenario& scenario);
    // Writes a VPN entry for server into the all-users phonebook.
    void addEntry(const QString& entry, const QString& server);
    // Writes the entry and dials it; fails the test when the dial is refused.
    RasHandle dialServer(const QString& entry, const QString& server);
    RasConnectionStatus status(RasHandle handle);
};

} // namespace pxn::test
