#pragma once

#include <QString>
#include <QStringList>

namespace pxn {

struct CommandLine
{
    QString serviceConfig;     // empty: data/service.ini beside the program
    QString hiveDir;           // empty: the default hive folders
    QString dialer;            // the dial-up backend, one of the platform's
    QString dialerSocket;      // empty: the dial service's own socket
    QString dialerScript;      // empty: data/sim-dialer.json beside the program
    QString autoRedialSeconds; // empty: redial as the settings say
    // A request to the running client: "status", "connect", "disconnect",
    // "next-line" or "watch"; empty: run the client.
    QString control;
    QString controlLine; // --connect's line; empty: the selected one
    bool json = false;
    bool help = false;
    bool version = false;
    bool verbose = false; // the swallowed failures and the platform's reasons on stderr
    QString error;        // set when the arguments are not understood

    // dialers: the names --dialer takes on this platform, the default first.
    static CommandLine parse(const QStringList& arguments, const QStringList& dialers);
    // platformOptions: the lines of the options whose meaning is the platform's.
    static QString usage(const QString& platformOptions);
};

} // namespace pxn
