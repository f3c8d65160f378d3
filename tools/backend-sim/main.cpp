/*
 * Runs the simulator from the command line: reads the options, finds the two data files, starts
 * the server and waits to be stopped. Each address goes to stdout as name=host:port, where a
 * calling script can read it, and errors go to stderr. The exit code is 2 for bad options, 1 when
 * loading or starting fails, and 0 otherwise.
 */
#include "SimData.h"
#include "SimOptions.h"
#include "SimPlatform.h"
#include "SimServer.h"
#include "shell/ServiceSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

using namespace pxn;
using namespace pxn::sim;
using namespace Qt::StringLiterals;

namespace {

// Returns the last candidate even when none exists, which leaves a missing file to the load that
// follows. The list must not be empty.
QString firstExisting(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return candidates.last();
}

void printError(const QString& message)
{
    std::fprintf(stderr, "pxn-backend-sim: %s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    prepareStopWait();

    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<SimOptions> options = SimOptions::parse(app.arguments().mid(1), &error);
    if (!options) {
        printError(error);
        return 2;
    }
    if (options->help) {
        std::fputs(SimOptions::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    const QString programDir = QCoreApplication::applicationDirPath();
    const QString serviceConfig =
        !options->serviceConfig.isEmpty()
            ? options->serviceConfig
            : firstExisting({ServiceSettings::defaultPath(programDir + u'/'),
                             QStringLiteral(PXN_SOURCE_DIR "/data/service.ini")});
    const QString dataFile =
        !options->dataFile.isEmpty()
            ? options->dataFile
            : firstExisting(
                  {programDir + u"/default-data.json"_s,
                   QStringLiteral(PXN_DATA_DIR "/backend-sim/default-data.json"),
                   QStringLiteral(PXN_SOURCE_DIR "/tools/backend-sim/default-data.json")});

    // Declared outside the try block because it is needed after it. If start() throws, the
    // destructor still stops what was already running.
    std::unique_ptr<SimServer> server;
    try {
        server = std::make_unique<SimServer>(ServiceSettings::load(serviceConfig),
                                             SimData::load(dataFile), options->bindAddress,
                                             options->journalFile);
        server->start(options->ports);
    } catch (const std::exception& e) {
        printError(QString::fromStdString(e.what()));
        return 1;
    }

    for (const auto& [name, address] : server->listening())
        std::printf("%s=%s\n", name.toUtf8().constData(), address.toUtf8().constData());
    // Output to a pipe is buffered, so without the flush a waiting script might not see the
    // addresses while waitForStop blocks.
    std::fflush(stdout);

    waitForStop(options->exitOnStdinClose);
    server->stop();
    return 0;
}
