// The main of the dial service's system tests: before anything else runs, the
// process moves into a network and mount namespace of its own (as root), so the
// service's routes, the group file and sysfs it sees are the test's alone.
#include "PrivateNamespace.h"

#include <QCoreApplication>
#ifdef PXN_PRIVATE_NAMESPACE_GUI
#include <QApplication>
#endif
#include <QFile>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace pxn::test {

QString privateNamespaceError;

namespace {

QString enterPrivateNamespace()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root for a network and mount namespace of its own");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // nothing mounted here reaches the machine's namespace
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("making / private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // sysfs shows the devices of the namespace that mounts it
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return QStringLiteral("mounting sysfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // a group of the test's own, seen by this namespace alone
    QFile system(QStringLiteral("/etc/group"));
    if (!system.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read /etc/group");
    // and a resolver file of its own, which the service's DNS changes write
    for (const auto& [target, content] :
         {std::pair<const char*, QByteArray>{"/etc/group", system.readAll() + kGroupLine + '\n'},
          std::pair<const char*, QByteArray>{"/etc/resolv.conf", kResolverFile}}) {
        const QByteArray copy = "/tmp/pxn-dial-test-" + QByteArray::number(::getpid());
        QFile file(QString::fromLatin1(copy));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QStringLiteral("cannot write %1").arg(file.fileName());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::ReadOther);
        const int rc = ::mount(copy.constData(), target, nullptr, MS_BIND, nullptr);
        ::unlink(copy.constData()); // the mount keeps the file
        if (rc != 0)
            return QStringLiteral("binding %1: %2")
                .arg(QLatin1String(target), QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

} // namespace

} // namespace pxn::test

int main(int argc, char** argv)
{
    // unshare() needs a process of one thread: before Qt or the tests start any
    pxn::test::privateNamespaceError = pxn::test::enterPrivateNamespace();
#ifdef PXN_PRIVATE_NAMESPACE_GUI
    // the client's windows, on the offscreen platform unless a display is chosen
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
