#pragma once

#include "shell/ServiceSettings.h"
#include "support/BackendSimProcess.h"

#include <gtest/gtest.h>

namespace pxn::test {

// One back-end simulator with its default data for a whole test suite:
// call start() from SetUpTestSuite and stop() from TearDownTestSuite.
struct BackendSimSuite
{
    static void start()
    {
        sim = new BackendSimProcess;
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
    }
    static void stop()
    {
        delete sim;
        sim = nullptr;
    }
    // The client's directory nodes, banner host and self-service address on
    // the simulator.
    static void pointAt(ServiceSettings& settings)
    {
        settings.directoryPrimary = sim->directoryNode();
        settings.directoryFallback = sim->fallbackNode();
        settings.bannerHost = sim->serviceNode();
        settings.selfServiceHost = sim->selfServiceNode();
    }

    // The simulator's data back to the defaults, and the client pointed at it:
    // where each test starts.
    static void resetAndPointAt(ServiceSettings& settings)
    {
        ASSERT_TRUE(sim->reset());
        pointAt(settings);
    }

    inline static BackendSimProcess* sim = nullptr;
};

// The base of a test suite that shares one simulator.
class BackendSimTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { BackendSimSuite::start(); }
    static void TearDownTestSuite() { BackendSimSuite::stop(); }
};

} // namespace pxn::test
