// Processes from a snapshot, ended by TerminateProcess; services through the
// service control manager.

#include "platform/windows/WinSystemServices.h"

#include "WinTestSupport.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

// Tries WinSystemServices on the running system: its process list, command lines, ending a process
// and starting services. To have something to end, the program starts itself again with a special
// argument, finds that child by name and command line, and hands the found entry to terminate.
// entryOf looks up a process id in a snapshot and gives nullopt when it is not listed, which also
// serves to show that the child is gone.
std::optional<ProcessEntry> entryOf(const QList<ProcessEntry>& processes, qint64 pid)
{
    for (const ProcessEntry& p : processes) {
        if (p.pid == pid)
            return p;
    }
    return std::nullopt;
}

TEST(WinSystemServices, TheSnapshotHoldsThisProgramInIdOrder)
{
    WinSystemServices services;
    QString why;
    const QList<ProcessEntry> processes = services.processes(&why);
    ASSERT_FALSE(processes.isEmpty()) << why.toStdString();
    // Strictly rising, so no id may appear twice either.
    for (qsizetype i = 1; i < processes.size(); ++i)
        EXPECT_LT(processes[i - 1].pid, processes[i].pid);
    const auto self = entryOf(processes, QCoreApplication::applicationPid());
    ASSERT_TRUE(self);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(self->executableName.compare(program, Qt::CaseInsensitive), 0)
        << self->executableName.toStdString();
    // terminate tells processes apart by start time as well as id, so a zero here would be of no
    // use to it.
    EXPECT_NE(self->startTime, 0u);
    EXPECT_TRUE(
        services.commandLine(self->pid).contains(u"windows_platform_tests"_s, Qt::CaseInsensitive));
}

TEST(WinSystemServices, CommandLinesAreArgumentsJoinedByBlanks)
{
    // Quotes go and each run of blanks becomes one, so "b c" can no longer be told from two
    // arguments. The result suits a search for a fragment, not splitting again.
    EXPECT_EQ(joinedArguments(uR"("C:\Program Files\x.exe"   -a  "b c")"_s),
              uR"(C:\Program Files\x.exe -a b c)"_s);
    EXPECT_EQ(joinedArguments(QString()), QString());
}

TEST(WinSystemServices, EndsTheListedProcessButNoStrangerAndNotItself)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(test::kSleepingChildArgument)});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    WinSystemServices services;

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    L2tpServiceSettings settings;
    // Upper case shows that the name is matched without regard to case. This test runs under the
    // same name, so only the argument below singles out the child.
    settings.processName = program.toUpper();
    settings.commandLineFragment = QString::fromLatin1(test::kSleepingChildArgument);
    const auto found = findL2tpServiceProcess(services, settings);
    ASSERT_TRUE(found) << "the child by name and command line";
    EXPECT_EQ(found->pid, child.processId());

    QString why;
    // A start time one higher stands for a process whose id has since passed to another: terminate
    // must refuse and give a reason.
    ProcessEntry stale = *found;
    ++stale.startTime;
    EXPECT_FALSE(services.terminate(stale, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(child.state(), QProcess::Running);

    // This entry is fresh and correct, so a refusal can only come from its being the caller
    // itself.
    const auto self = entryOf(services.processes(), QCoreApplication::applicationPid());
    ASSERT_TRUE(self);
    EXPECT_FALSE(services.terminate(*self, &why));

    EXPECT_TRUE(services.terminate(*found, &why)) << why.toStdString();
    // The child must have ended before the next snapshot, or it could still be listed.
    EXPECT_TRUE(child.waitForFinished(10000));
    EXPECT_FALSE(entryOf(services.processes(), found->pid));
}

TEST(WinSystemServices, StartsServicesTheManagerKnows)
{
    WinSystemServices services;
    QString why;
    // Succeeds only if the account's token holds the debug privilege, as an elevated
    // administrator's normally does.
    EXPECT_TRUE(services.enableDebugPrivilege(&why)) << why.toStdString();
    // The reason must name the service. RpcSs below is normally running already, so starting a
    // running service has to count as success.
    EXPECT_FALSE(services.startService(u"PxnNoSuchService"_s, &why));
    EXPECT_TRUE(why.contains(u"PxnNoSuchService"_s)) << why.toStdString();
    // the RPC service runs on every system, Wine's too
    EXPECT_TRUE(services.startService(u"RpcSs"_s, &why)) << why.toStdString();
}

} // namespace
} // namespace pxn
