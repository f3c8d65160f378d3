// ICMP echo through the IP Helper, to the loopback address only.

#include "platform/windows/WinIcmpEcho.h"

#include "platform/EchoCancel.h"
#include "support/QtPrinters.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

using Status = EchoResult::Status;

// One object serves all three payload sizes in turn, and an empty payload is as valid as a large
// one. The trace puts the size into any failure message.
TEST(WinIcmpEcho, LoopbackAnswersWithItsTimeToLive)
{
    WinIcmpEcho icmp;
    for (const int size : {0, 32, 1400}) {
        SCOPED_TRACE(size);
        const EchoResult result = icmp.echo(u"127.0.0.1"_s, size, 64, 3000);
        EXPECT_EQ(result.status, Status::Reply) << result.error.toStdString();
        EXPECT_EQ(result.address, u"127.0.0.1"_s);
        // Loopback can answer within the same millisecond, so 0 is a valid time; the upper bound
        // is the timeout passed in.
        EXPECT_GE(result.roundTripMs, 0);
        EXPECT_LT(result.roundTripMs, 3000);
        EXPECT_GT(result.replyTtl, 0);
        EXPECT_TRUE(result.error.isEmpty());
    }
}

TEST(WinIcmpEcho, NamesResolveAndBadInputIsRefused)
{
    WinIcmpEcho icmp;
    EXPECT_EQ(icmp.resolve(u"127.0.0.1"_s, 1000).address, u"127.0.0.1"_s);
    EXPECT_EQ(icmp.resolve(u"localhost"_s, 5000).address, u"127.0.0.1"_s);
    const HostAddress none = icmp.resolve(QString(), 1000);
    EXPECT_FALSE(none.resolved());
    EXPECT_FALSE(none.error.isEmpty());
    // A name is accepted here too, and the result carries the numeric address it resolved to.
    EXPECT_EQ(icmp.echo(u"localhost"_s, 8, 64, 5000).address, u"127.0.0.1"_s);
    // A time to live of 0 and a negative size are each refused with Error, though the address
    // itself would answer.
    EXPECT_EQ(icmp.echo(u"127.0.0.1"_s, 8, 0, 1000).status, Status::Error);
    EXPECT_EQ(icmp.echo(u"127.0.0.1"_s, -1, 64, 1000).status, Status::Error);
}

TEST(WinIcmpEcho, ACancelledRequestSendsNothing)
{
    WinIcmpEcho icmp;
    EchoCancel cancel;
    // Cancelled before either call, so the outcome doesn't depend on timing: without it, loopback
    // would reply.
    cancel.cancel();
    EXPECT_EQ(icmp.echo(u"127.0.0.1"_s, 8, 64, 1000, &cancel).status, Status::Cancelled);
    const HostAddress lookup = icmp.resolve(u"localhost"_s, 1000, &cancel);
    EXPECT_TRUE(lookup.cancelled);
    EXPECT_FALSE(lookup.resolved());
}

// Four threads share one object and each wants three replies, which makes the 12 expected at the
// end.
TEST(WinIcmpEcho, ConcurrentRequestsEachGetTheirReply)
{
    WinIcmpEcho icmp;
    std::atomic<int> replies{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads start.
        // The rest can be held by reference, since the threads are joined before those variables
        // go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                // Wine's ICMP now and then loses one of several requests under
                // way at once: a second try, but no more
                for (int attempt = 0; attempt < 2; ++attempt) {
                    if (icmp.echo(u"127.0.0.1"_s, 16 + t, 64, 3000).status == Status::Reply) {
                        // Leaving the loop after a reply counts each request at most once;
                        // otherwise a second success could hide a lost request.
                        ++replies;
                        break;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(replies.load(), 12);
}

} // namespace
} // namespace pxn
