#pragma once

#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/OpenccCharMapper.h"
#include "platform/memory/MemoryRegistry.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/ServiceSettings.h"
#include "support/FakeDesktop.h"

#include <QTemporaryDir>

#include <optional>

namespace pxn::test {

// A complete context for window tests: the shipped service settings, an
// in-memory registry, recording message boxes and browser, a real HTTP
// client, a key file in a temporary folder, and a recorded process exit.
struct TestContext
{
    TestContext();

    ClientState state;
    ServiceSettings settings;
    MemoryRegistry registry;
    HttpClient http;
    const OpenccCharMapper& mapper;
    RecordingMessageBoxes messageBoxes;
    RecordingUrlOpener urlOpener;
    QTemporaryDir dir;
    KeyFileSecretProtector secrets;
    ManualClock clock;
    std::optional<int> exitCode;
    AppContext context;
};

} // namespace pxn::test
