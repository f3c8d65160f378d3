#pragma once

#include "platform/memory/MemoryBrowserData.h"
#include "platform/memory/MemoryHotKey.h"
#include "platform/memory/MemoryRegistry.h"
#include "platform/memory/MemorySystemServices.h"
#include "platform/memory/MemoryTrafficGuard.h"
#include "platform/sim/SimRas.h"
#include "shell/AppContext.h"
#include "shell/HttpClient.h"
#include "shell/ServiceSettings.h"
#include "support/FakeDesktop.h"
#include "support/FakeUserIdentity.h"
#include "support/ManualClock.h"
#include "support/NativeBackends.h"

#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace pxn::test {

// A complete context for window tests: the shipped service settings, an
// in-memory registry, recording message boxes and browser, a real HTTP
// client, the system's secret protection (a key file in a temporary folder
// where it takes one), ICMP and port probes, a recorded process exit, and the
// simulated dialer on a clock that moves with the test clock.
struct TestContext
{
    TestContext();

    ClientState state;
    ServiceSettings settings;
    MemoryRegistry registry;
    HttpClient http;
    const CharMapper& mapper;
    RecordingMessageBoxes messageBoxes;
    RecordingUrlOpener urlOpener;
    QTemporaryDir dir;
    NativeBackends native;
    SecretProtector& secrets;
    ManualClock clock;
    std::shared_ptr<ManualSimClock> simClock = std::make_shared<ManualSimClock>();
    SimRas ras{simClock};
    IcmpEcho& icmp;
    PortProbe& portProbe;
    FakeUserIdentity userIdentity{QStringLiteral("S-1-22-1-1000")};
    MemorySystemServices systemServices;
    std::optional<int> exitCode;
    MemoryHotKey hotKey;
    MemoryBrowserData browserData;
    // not in the context unless a test puts it there: the guard resolves the
    // shipped settings' node names, which only a test's own loopback ones may replace
    MemoryTrafficGuard trafficGuard;
    AppContext context;
};

} // namespace pxn::test
