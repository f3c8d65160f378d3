// The single-instance channel on Windows: a named pipe in the machine's one
// namespace, named after the user, open to the user alone, and trusted by a
// later start only when the user owns it.
#include "app/ControlCommand.h"
#include "app/SingleInstance.h"
#include "platform/windows/WinUserIdentity.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

const QString kSettings =
    QLatin1String(SingleInstance::kRegistryPrefix) + u"HKEY_CURRENT_USER\\Software\\PxnTests"_s;

std::wstring pipePath(const QString& name)
{
    return QString(u"\\\\.\\pipe\\"_s + name).toStdWString();
}

QString sidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

TEST(WinInstanceChannel, ThePipeIsNamedAfterTheUserAndTheSettings)
{
    QTemporaryDir dir;
    const QString sid = WinUserIdentity().GetCurrentUserSidString();
    ASSERT_FALSE(sid.isEmpty());
    const QString name = SingleInstance::socketPathFor(dir.path(), kSettings);
    EXPECT_TRUE(name.startsWith(u"pxnclient-"_s + sid + u'-')) << name.toStdString();
    // below the pipe folder a name takes no backslash
    EXPECT_FALSE(name.contains(u'\\'));
    EXPECT_EQ(SingleInstance::socketPathFor(dir.path(), kSettings), name);
    EXPECT_NE(SingleInstance::socketPathFor(dir.path(), kSettings + u"2"_s), name);
    // registry settings are not a file: the current folder plays no part
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(SingleInstance::socketPathFor(dir.path(), kSettings), name);
    QDir::setCurrent(before);
}

TEST(WinInstanceChannel, ThePipeIsOpenToTheUserAlone)
{
    QTemporaryDir dir;
    SingleInstance instance(dir.path(), kSettings + u"-acl"_s);
    ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
    const QString name = SingleInstance::socketPathFor(dir.path(), kSettings + u"-acl"_s);

    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000)) << socket.errorString().toStdString();
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    const QString user = WinUserIdentity().GetCurrentUserSidString();
    EXPECT_EQ(sidText(owner), user);
    ASSERT_NE(dacl, nullptr);
    // one entry, which lets the user in; nobody else is named
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(sidText(const_cast<DWORD*>(&allowed->SidStart)), user);
    LocalFree(descriptor);
    EXPECT_TRUE(SingleInstance::serverIsOwn(socket));
}

TEST(WinInstanceChannel, ALockLeftByAnEndedClientIsTakenOverEvenWithItsNumberGivenAgain)
{
    QTemporaryDir dir;
    const QString settings = kSettings + u"-lock"_s;
    {
        SingleInstance running(dir.path(), settings);
        ASSERT_EQ(running.claim(), SingleInstance::Claim::First);
        // the holder's open file cannot be taken from it
        QDir folder(dir.path());
        const QStringList locks = folder.entryList({u"*.lock"_s});
        ASSERT_EQ(locks.size(), 1);
        EXPECT_FALSE(QFile::remove(folder.filePath(locks.first())));
    }
    // a client that ended without removing its lock, whose process number the
    // system gave to this very program (as Wine does)
    QLockFile left(QDir(dir.path()).filePath(u"stale.lock"_s));
    ASSERT_TRUE(left.tryLock(0));
    QFile written(QDir(dir.path()).filePath(u"stale.lock"_s));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray contents = written.readAll();
    written.close();
    left.unlock();
    const QString lockPath = QDir(dir.path())
                                 .filePath(SingleInstance::socketPathFor(dir.path(), settings)
                                               .section(u'-', -1)
                                               .prepend(u"instance-"_s) +
                                           u".lock"_s);
    QFile stale(lockPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(contents); // this process's number and name
    stale.close();

    SingleInstance next(dir.path(), settings);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::First);
}

// A pipe taken under the client's name by someone else: its owner is the
// world, not the user.
class SquattedPipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        name = SingleInstance::socketPathFor(dir.path(), kSettings + u"-squat"_s);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // owner: Everyone; everyone may use it
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:WDD:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        // one instance for each visitor
        for (HANDLE& pipe : pipes) {
            pipe = CreateNamedPipeW(pipePath(name).c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 2, 4096, 4096,
                                    0, &attributes);
            if (pipe == INVALID_HANDLE_VALUE)
                break;
        }
        const DWORD created = GetLastError();
        LocalFree(descriptor);
        if (pipes[1] == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "no pipe with another owner can be made here: " << created;
    }
    void TearDown() override
    {
        for (HANDLE pipe : pipes) {
            if (pipe != INVALID_HANDLE_VALUE)
                CloseHandle(pipe);
        }
    }

    // What the squatter read from its visitors, without waiting for anyone.
    QByteArray received()
    {
        QByteArray all;
        for (HANDLE pipe : pipes) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
                continue;
            QByteArray bytes(int(available), '\0');
            DWORD read = 0;
            ReadFile(pipe, bytes.data(), available, &read, nullptr);
            all += bytes.left(int(read));
        }
        return all;
    }

    QTemporaryDir dir;
    QString name;
    HANDLE pipes[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

TEST_F(SquattedPipe, IsNotTrustedAndHearsNothing)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000)) << socket.errorString().toStdString();
    QString why;
    EXPECT_FALSE(SingleInstance::serverIsOwn(socket, &why));
    EXPECT_TRUE(why.contains(u"another user"_s)) << why.toStdString();

    // a --status sent to it: refused before a byte of the request went out
    control::Request status;
    EXPECT_EQ(runControlCommand(name, status, false), kControlNoClient);
    EXPECT_EQ(received(), QByteArray());
}

} // namespace
} // namespace pxn
