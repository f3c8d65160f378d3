/*
 * Checks that secrets survive a round trip through two protectors, one with its key in a file and
 * one with its key in the desktop keyring, falling back to the first when there is no session bus.
 * The blob's prefix tells which of the two sealed it. The keyring protector finds its bus through
 * an environment variable of the process, so the tests change that variable before they construct
 * the protector. For the keyring itself a helper starts a bus and a daemon in a temporary home.
 */
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/KeyringSecretProtector.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace pxn;

namespace {

// Mixes ASCII with multi-byte UTF-8 characters, so the round trip has to keep bytes and not just
// plain letters.
const QByteArray kSecret = QByteArrayLiteral("demo123-密码");

TEST(KeyFileSecretProtector, SealsForTheUserAlone)
{
    QTemporaryDir dir;
    // The directory "sub" does not exist yet; the first protect has to create it along with the
    // key.
    const QString keyPath = dir.filePath(QStringLiteral("sub/secret.key"));
    KeyFileSecretProtector protector(keyPath);
    QString error;
    const QByteArray blob = protector.protect(kSecret, &error);
    ASSERT_FALSE(blob.isEmpty()) << error.toStdString();
    EXPECT_FALSE(blob.contains(kSecret));
    EXPECT_EQ(protector.unprotect(blob), kSecret);
    EXPECT_NE(protector.protect(kSecret), blob); // a fresh nonce each time
    // Masks out everything but the group and other read bits, both of which must be clear.
    EXPECT_EQ(QFileInfo(keyPath).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // a second instance with the same key file reads it; another key does not
    EXPECT_EQ(KeyFileSecretProtector(keyPath).unprotect(blob), kSecret);
    KeyFileSecretProtector other(dir.filePath(QStringLiteral("other.key")));
    // Gives the second protector a key of its own, so the failure below comes from a different key
    // and not from a missing one.
    other.protect("x");
    EXPECT_FALSE(other.unprotect(blob));

    QByteArray altered = blob;
    // Flips the lowest bit of a single byte, for instance 0x40 to 0x41. One changed bit must make
    // the whole blob unreadable instead of yielding a slightly different secret.
    altered[altered.size() - 20] = char(altered[altered.size() - 20] ^ 1);
    EXPECT_FALSE(protector.unprotect(altered));
    EXPECT_FALSE(protector.unprotect("plain text"));
}

TEST(KeyFileSecretProtector, RefusesAKeyOthersCanRead)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("secret.key"));
    KeyFileSecretProtector protector(keyPath);
    const QByteArray blob = protector.protect(kSecret);
    // The key's bytes stay the same and only its mode is widened, yet both directions must now
    // refuse it: opening the earlier blob as well as sealing a new one.
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_FALSE(protector.unprotect(blob));
    QString error;
    EXPECT_TRUE(protector.protect(kSecret, &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("readable by the user alone")));
}

TEST(KeyringSecretProtector, WithoutASessionBusTheKeyFileServes)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The variable belongs to the whole process, so it is removed before the protector is built
    // and put back at the end for the tests that follow.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir dir;
    KeyringSecretProtector protector(
        std::make_unique<KeyFileSecretProtector>(dir.filePath(QStringLiteral("secret.key"))));
    EXPECT_FALSE(protector.keyringAvailable());
    const QByteArray blob = protector.protect(kSecret);
    // This prefix marks a blob sealed with the key file; one sealed with the keyring's key starts
    // with PXK1.
    EXPECT_TRUE(blob.startsWith("PXS1"));
    EXPECT_EQ(protector.unprotect(blob), kSecret);
    if (!saved.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// A private session bus with a gnome-keyring daemon of the test's own.
class PrivateKeyring
{
public:
    // Starts the bus first, because the keyring daemon needs its address, and switches this
    // process over to that bus last. A step that fails leaves a reason for the test to skip.
    PrivateKeyring()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            m_skip = "dbus-daemon or gnome-keyring-daemon is not installed";
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points home, data and runtime directories into the temporary one, so the daemons work
        // there and leave the user's own keyrings alone.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_bus.setProcessEnvironment(env);
        // Without forking the daemon stays a direct child that the destructor can stop. It prints
        // its address to standard output, and that line is also the sign that it is up.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForReadyRead(5000)) {
            m_skip = "the session bus did not start";
            return;
        }
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--unlock"), QStringLiteral("--foreground"),
                         QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            m_skip = "gnome-keyring-daemon did not start";
        // With --unlock the daemon reads the password from standard input up to its end, so the
        // channel has to be closed after writing.
        m_keyring.write("test-keyring-password");
        m_keyring.waitForBytesWritten(2000);
        m_keyring.closeWriteChannel();
        // the login collection exists once its file is written
        const QString loginKeyring = m_home.filePath(QStringLiteral("data/keyrings/login.keyring"));
        // Polls up to 100 times at 50 ms, about five seconds at most.
        for (int i = 0; i < 100 && !QFileInfo::exists(loginKeyring); ++i)
            QThread::msleep(50);
        m_saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The children got the address through their own environment; the protector runs in this
        // process and needs it here too.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateKeyring()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved);
        // Stops the keyring before the bus it is connected to, and gives each process three
        // seconds to end before killing it.
        for (QProcess* p : {&m_keyring, &m_bus}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }
    // Null unless a step of the start-up recorded a reason.
    const char* skipReason() const { return m_skip; }

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QByteArray m_saved;
    const char* m_skip = nullptr;
};

TEST(KeyringSecretProtector, KeepsTheKeyInTheDesktopKeyring)
{
    // Must come before any protector is built, since it sets the bus address; being declared
    // first, it is also destroyed after them.
    PrivateKeyring keyring;
    if (keyring.skipReason())
        GTEST_SKIP() << keyring.skipReason();
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("secret.key"));

    auto protector = std::make_unique<KeyringSecretProtector>(
        std::make_unique<KeyFileSecretProtector>(keyFile));
    ASSERT_TRUE(protector->keyringAvailable()) << protector->keyringError().toStdString();
    const QByteArray blob = protector->protect(kSecret);
    EXPECT_TRUE(blob.startsWith("PXK1"));
    EXPECT_FALSE(blob.contains(kSecret));
    // The fallback has a path it could write to, so the absence of the file shows that the key
    // went to the keyring.
    EXPECT_FALSE(QFileInfo::exists(keyFile)); // nothing on disk

    // another instance finds the same key in the keyring
    KeyringSecretProtector again(std::make_unique<KeyFileSecretProtector>(keyFile));
    // This instance shares only the bus with the first one, and there is no key file, so the key
    // can only have come from the keyring.
    EXPECT_EQ(again.unprotect(blob), kSecret);
}

} // namespace
