/*
 * Checks how a numeric user id is parsed and turned into a SID string, and whose id is reported
 * when the program was elevated. The fixture clears PKEXEC_UID and SUDO_UID before a test and
 * restores them after it. The tests that use it need root and are skipped otherwise.
 */
#include "platform/linux/LinuxUserIdentity.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace pxn;

namespace {

TEST(UserIdentity, UserIdsAreDecimalDigitsWithinRange)
{
    // 4294967294 is the highest id accepted; 4294967295 is uid_t's -1, which system calls use for
    // "no id". Signs, blanks, a trailing newline and hex are refused, not skipped over.
    const struct
    {
        const char* text;
        std::optional<uid_t> uid;
    } cases[] = {
        {"1000", 1000u},    {"0", 0u},           {"4294967294", 4294967294u},
        {"4294967295", {}}, {"99999999999", {}}, {"", {}},
        {"-1", {}},         {"+5", {}},          {" 1000", {}},
        {"1000\n", {}},     {"12a", {}},         {"0x10", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUserId(QByteArray(c.text)), c.uid) << c.text;
    EXPECT_EQ(unixUserSid(1000), QStringLiteral("S-1-22-1-1000"));
}

// Sets the elevation variables for one test and puts the old ones back.
class ElevationEnvironment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // nullopt records a variable that was not set, which differs from one set to an empty
        // value.
        for (const char* name : kNames)
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                              : std::nullopt);
        set(nullptr, nullptr);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                qputenv(kNames[i], *m_saved[i]);
            else
                qunsetenv(kNames[i]);
        }
    }
    static void set(const char* pkexecUid, const char* sudoUid)
    {
        // Must keep the order of kNames, as the index pairs value and name. A null pointer removes
        // the variable.
        const char* values[] = {pkexecUid, sudoUid};
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (values[i])
                qputenv(kNames[i], QByteArray(values[i]));
            else
                qunsetenv(kNames[i]);
        }
    }

    static constexpr const char* kNames[] = {"PKEXEC_UID", "SUDO_UID"};
    std::vector<std::optional<QByteArray>> m_saved;
    LinuxUserIdentity identity;
};

TEST_F(ElevationEnvironment, AsRootTheUserWhoElevatedIsNamed)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs to run as root";
    // PKEXEC_UID wins when both are set. A value that does not parse, such as "abc", is an error
    // and does not fall back to root's own id.
    const struct
    {
        const char* pkexecUid;
        const char* sudoUid;
        const char* sid; // empty: a failure
    } cases[] = {
        {nullptr, nullptr, "S-1-22-1-0"},
        {nullptr, "1234", "S-1-22-1-1234"},
        {"2345", nullptr, "S-1-22-1-2345"},
        {"2345", "1234", "S-1-22-1-2345"},
        {nullptr, "abc", ""},
        {"", "1234", ""},
    };
    for (const auto& c : cases) {
        set(c.pkexecUid, c.sudoUid);
        QString error;
        const QString sid = identity.GetCurrentUserSidString(&error);
        EXPECT_EQ(sid, QString::fromLatin1(c.sid))
            << (c.pkexecUid ? c.pkexecUid : "-") << " " << (c.sudoUid ? c.sudoUid : "-");
        EXPECT_EQ(error.isEmpty(), !sid.isEmpty()) << error.toStdString();
    }
}

TEST_F(ElevationEnvironment, AnOrdinaryUserCannotClaimAnotherIdThroughTheVariables)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    set("1234", "1234");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Dropping root cannot be undone, so it happens in a child, which reports through the pipe and
    // its exit code.
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first: after setuid the process may no longer change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const QByteArray sid = identity.GetCurrentUserSidString().toLatin1();
        const bool written = ::write(fds[1], sid.constData(), static_cast<size_t>(sid.size())) ==
                             static_cast<ssize_t>(sid.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(fds[1]);
    char buffer[64] = {};
    // The parent has closed its write end, so a child that fails early gives end of file, not a
    // hang. The 14 bytes expected arrive in one read.
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(QByteArray(buffer, n > 0 ? n : 0), QByteArray("S-1-22-1-65534"));
}

} // namespace
