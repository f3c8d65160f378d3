/*
 * Looks up the ip program, runs it with a time limit, and turns a missing program, a timeout or a
 * failing exit into false with a text in *error.
 */
#include "support/IpCommand.h"

#include <QProcess>
#include <QStandardPaths>

namespace pxn::test {
namespace {

constexpr int kProcessTimeoutMs = 10000;

QString ipProgram()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("ip"));
    // The first search covers PATH only, which for ordinary users often lacks the sbin folders.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return path;
}

} // namespace

QStringList ipWords(const char* text)
{
    // Two blanks in a row would give an empty word, which ip would receive as an argument.
    return QString::fromLatin1(text).split(u' ');
}

bool runIpCommand(const QStringList& arguments, QString* output, QString* error)
{
    // Searched for once per process, on the first call.
    static const QString program = ipProgram();
    if (program.isEmpty()) {
        *error = QStringLiteral("the ip program is not installed");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kProcessTimeoutMs)) {
        // The second wait lets the killed process end before the QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("ip %1: did not finish").arg(arguments.join(u' '));
        return false;
    }
    // Filled before the exit code is checked, so a failed command's output reaches the caller too.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("ip %1: %2").arg(
            arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

} // namespace pxn::test
