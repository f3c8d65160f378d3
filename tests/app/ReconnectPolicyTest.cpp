// When the link is dialled again after the network went away, step by step
// on a clock the test moves.
#include "app/ReconnectPolicy.h"

#include <gtest/gtest.h>
#include <vector>

using namespace pxn;

namespace {

using Action = ReconnectPolicy::Action;
using State = ReconnectPolicy::State;

// What can happen to the policy from outside. Each value stands for one call with fixed arguments,
// which apply() makes, so the scenarios below can be written as plain tables.
enum class Event
{
    GoneWhileUp,   // the route went while the link was wanted, redial on
    GoneRedialOff, // the same with redial off
    GoneWhileIdle, // the route went with no link
    Back,
    Tick,
    Failed, // a dial of ours failed with 800
    PasswordRefused,
    Up,
    UserTookOver,
};

// One row of a scenario: the event, the clock reading it comes at, and what the policy must answer
// and be afterwards. Rows build on each other, since the policy keeps its state from one row to
// the next.
struct Step
{
    Event event;
    // Reaches the policy only with Back and Tick. For the other events it merely shows the reader
    // where the row lies in time.
    qint64 atMs;
    Action action;
    State state;
};

// Turns a row into the matching call and hands back the action. Where the policy is only told
// something (Failed, PasswordRefused, Up, UserTookOver) the answer is a fixed None, so for those
// rows the state column is the real check.
Action apply(ReconnectPolicy& p, const Step& s)
{
    switch (s.event) {
    case Event::GoneWhileUp:
        return p.networkGone(true, true);
    case Event::GoneRedialOff:
        return p.networkGone(true, false);
    case Event::GoneWhileIdle:
        // Redial is on here, so a None in answer comes from the missing link and not from the
        // redial setting.
        return p.networkGone(false, true);
    case Event::Back:
        return p.networkBack(s.atMs);
    case Event::Tick:
        return p.tick(s.atMs);
    case Event::Failed:
        p.dialFailed(800);
        return Action::None;
    case Event::PasswordRefused:
        p.dialFailed(ReconnectPolicy::kPasswordRefused);
        return Action::None;
    case Event::Up:
        p.linkUp();
        return Action::None;
    case Event::UserTookOver:
        p.userTookOver();
        return Action::None;
    }
    // The switch names each enumerator, but a scoped enum may hold other values, so the function
    // still needs a return here.
    return Action::None;
}

// The interval runs from the last dial, not from its failure: dialled at 61000 and failed at
// 62000, the policy is still quiet at 80999 and dials at 81000, which is 61000 + 20000.
TEST(ReconnectPolicy, Scenarios)
{
    const struct
    {
        const char* name;
        // Dials allowed in one scenario, the immediate one on Back included. With 2, Back at 0 and
        // the tick at 20000 use them up, so the tick at 40000 gives None and Idle. 200 is far more
        // than the other scenarios use.
        int attempts;
        std::vector<Step> steps;
    } scenarios[] = {
        {"no dial while the network is gone; at once when it is back; then at the interval",
         200,
         {{Event::GoneWhileUp, 0, Action::HangUpAndWait, State::Waiting},
          {Event::Tick, 1000, Action::None, State::Waiting},
          {Event::Tick, 60000, Action::None, State::Waiting},
          {Event::Back, 61000, Action::Dial, State::Redialling},
          {Event::Failed, 62000, Action::None, State::Redialling},
          {Event::Tick, 80999, Action::None, State::Redialling},
          {Event::Tick, 81000, Action::Dial, State::Redialling},
          {Event::Up, 82000, Action::None, State::Idle},
          {Event::Tick, 200000, Action::None, State::Idle}}},
        {"the network goes again during the redials: back to waiting, no dial",
         200,
         {{Event::GoneWhileUp, 0, Action::HangUpAndWait, State::Waiting},
          {Event::Back, 1000, Action::Dial, State::Redialling},
          {Event::GoneWhileUp, 2000, Action::None, State::Waiting},
          {Event::Tick, 30000, Action::None, State::Waiting},
          {Event::Back, 31000, Action::Dial, State::Redialling}}},
        {"a refused password stops it for good, whatever the network does",
         200,
         {{Event::GoneWhileUp, 0, Action::HangUpAndWait, State::Waiting},
          {Event::Back, 1000, Action::Dial, State::Redialling},
          {Event::PasswordRefused, 2000, Action::None, State::Stopped},
          {Event::Tick, 30000, Action::None, State::Stopped},
          {Event::GoneWhileUp, 31000, Action::None, State::Stopped},
          {Event::Back, 32000, Action::None, State::Stopped},
          {Event::UserTookOver, 33000, Action::None, State::Stopped},
          // only a link that comes up again ends it
          {Event::Up, 40000, Action::None, State::Idle},
          {Event::GoneWhileUp, 41000, Action::HangUpAndWait, State::Waiting}}},
        {"the cap on attempts holds",
         2,
         {{Event::GoneWhileUp, 0, Action::HangUpAndWait, State::Waiting},
          {Event::Back, 0, Action::Dial, State::Redialling},
          {Event::Tick, 20000, Action::Dial, State::Redialling},
          {Event::Tick, 40000, Action::None, State::Idle}}},
        {"with redial off the link is shown down when the network is back",
         200,
         {{Event::GoneRedialOff, 0, Action::HangUpAndWait, State::Waiting},
          {Event::Back, 1000, Action::ShowDown, State::Idle},
          {Event::Tick, 30000, Action::None, State::Idle}}},
        {"without a link a lost network changes nothing",
         200,
         {{Event::GoneWhileIdle, 0, Action::None, State::Idle},
          {Event::Back, 1000, Action::None, State::Idle}}},
        {"the user's own disconnect ends the redials",
         200,
         {{Event::GoneWhileUp, 0, Action::HangUpAndWait, State::Waiting},
          {Event::Back, 1000, Action::Dial, State::Redialling},
          {Event::UserTookOver, 2000, Action::None, State::Idle},
          {Event::Tick, 30000, Action::None, State::Idle}}},
    };
    // A new policy for each scenario keeps a Stopped state or a used-up count from leaking into
    // the next one.
    for (const auto& scenario : scenarios) {
        ReconnectPolicy policy;
        policy.setIntervalMs(20000);
        policy.setAttemptsLeft(scenario.attempts);
        int index = 0;
        for (const Step& step : scenario.steps) {
            // apply() must run before the state is read, as the call is what moves it. EXPECT lets
            // the later rows run after a mismatch; the first step reported is then the one to look
            // at, since the rest may only follow from it.
            EXPECT_EQ(apply(policy, step), step.action) << scenario.name << ", step " << index;
            EXPECT_EQ(policy.state(), step.state) << scenario.name << ", step " << index;
            ++index;
        }
    }
}

} // namespace
