/*
 * Turns the program's arguments into a CommandLine record and supplies the help text. parse reads
 * the list once from left to right, stops at the first thing it does not understand, and then
 * checks the rules that span several options. The outcome is reported through the error field
 * alone, and fields read before a mistake stay filled, so error has to be looked at before the
 * rest is used.
 */
#include "CommandLine.h"

namespace pxn {

namespace {

// "a, b or c"
QString alternatives(const QStringList& names)
{
    // The last name is joined separately below, which needs at least two; calling last() on an
    // empty list would be invalid.
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           names.last();
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments, const QStringList& dialers)
{
    // When an option is repeated the later value wins, except for the requests, where a second one
    // is an error.
    CommandLine c;
    // value(0) gives an empty string for an empty list, and the check after the loop then reports
    // an unknown dialer.
    c.dialer = dialers.value(0);
    // Element 0 is the program's name, so reading starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // Takes the next argument as the value whatever it looks like, so "--dialer --json" asks
        // for a dialer named "--json". Moving i on keeps the loop from reading the value again as
        // an option.
        const auto valueOf = [&](QString& target) {
            if (i + 1 >= arguments.size()) {
                c.error = a + QStringLiteral(" needs a value");
                return;
            }
            target = arguments.at(++i);
        };
        // The numbers given to mid in the "=" forms below are the length of the option with its
        // equals sign: "--dialer=" has 9 characters, so mid(9) starts at the value. A renamed
        // option needs its number changed too.
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            c.help = true;
        else if (a == QLatin1String("--version"))
            c.version = true;
        else if (a == QLatin1String("--verbose"))
            c.verbose = true;
        else if (a == QLatin1String("--json"))
            c.json = true;
        else if (a == QLatin1String("--status") || a == QLatin1String("--connect") ||
                 a == QLatin1String("--disconnect") || a == QLatin1String("--next-line") ||
                 a == QLatin1String("--watch")) {
            // control is stored without its dashes, so they are put back for the message:
            // "--status --watch" gives "one request at a time: --status and --watch". Repeating
            // the same request is refused as well.
            if (!c.control.isEmpty())
                c.error = QStringLiteral("one request at a time: --") + c.control +
                          QStringLiteral(" and ") + a;
            // Dropping the two dashes leaves the spelling the control protocol uses for its verbs,
            // such as "next-line".
            c.control = a.mid(2);
            // --connect takes the line's name when one follows
            if (a == QLatin1String("--connect") && i + 1 < arguments.size() &&
                !arguments.at(i + 1).startsWith(QLatin1Char('-')))
                c.controlLine = arguments.at(++i);
        } else if (a == QLatin1String("--service-config"))
            valueOf(c.serviceConfig);
        else if (a.startsWith(QLatin1String("--service-config=")))
            c.serviceConfig = a.mid(17);
        else if (a == QLatin1String("--hive-dir"))
            valueOf(c.hiveDir);
        else if (a.startsWith(QLatin1String("--hive-dir=")))
            c.hiveDir = a.mid(11);
        else if (a == QLatin1String("--dialer"))
            valueOf(c.dialer);
        else if (a.startsWith(QLatin1String("--dialer=")))
            c.dialer = a.mid(9);
        else if (a == QLatin1String("--dialer-socket"))
            valueOf(c.dialerSocket);
        else if (a == QLatin1String("--dialer-script"))
            valueOf(c.dialerScript);
        else if (a.startsWith(QLatin1String("--dialer-script=")))
            c.dialerScript = a.mid(16);
        else if (a == QLatin1String("--auto-redial"))
            valueOf(c.autoRedialSeconds);
        else if (a.startsWith(QLatin1String("--auto-redial=")))
            c.autoRedialSeconds = a.mid(14);
        else
            c.error = QStringLiteral("unknown argument ") + a; // Qt took its own options already
        // Stopping here keeps the first error from being overwritten by a later one.
        if (!c.error.isEmpty())
            break;
    }
    // The checks that depend on several options wait until the loop is over, because the options
    // may come in any order: "--json --status" is as good as "--status --json".
    if (c.error.isEmpty() && !dialers.contains(c.dialer))
        c.error = QStringLiteral("unknown dialer ") + c.dialer + QStringLiteral(" (") +
                  alternatives(dialers) + QStringLiteral(")");
    if (c.error.isEmpty() && c.json && c.control.isEmpty())
        c.error = QStringLiteral("--json goes with --status, --watch or another request");
    // An empty value, as in "--auto-redial=", counts as not given.
    if (c.error.isEmpty() && !c.autoRedialSeconds.isEmpty()) {
        bool whole = false;
        const int seconds = c.autoRedialSeconds.toInt(&whole);
        // whole is false for text such as "20s" or "1.5" and for numbers too large for an int.
        // "15" passes and "14" does not; the record keeps the text, not the number.
        if (!whole || seconds < 15)
            c.error = QStringLiteral("--auto-redial needs whole seconds, at least 15");
    }
    return c;
}

QString CommandLine::usage(const QString& platformOptions)
{
    // The platform's lines replace the %1 marker as they are, so each has to end with its own
    // newline. Another percent sign followed by a digit in this text would be taken for a marker
    // too.
    return QStringLiteral(
               "Usage: pxnclient [options]\n"
               "       pxnclient --status|--connect [LINE]|--disconnect|--next-line|--watch "
               "[--json]\n"
               "PXN network client 6.7: log in, pick a line, dial it and keep the link up.\n"
               "\n"
               "Requests to the running client (of this user, on the same --hive-dir):\n"
               "  --status               phase, line, area, protocol, addresses, online time,\n"
               "                         traffic, latency and whether traffic is blocked\n"
               "  --connect [LINE]       dial LINE, or the selected line\n"
               "  --disconnect           hang up\n"
               "  --next-line            change to the next line (the one-key change)\n"
               "  --watch                one line per change of the phase until interrupted\n"
               "  --json                 answers as JSON, one object per line\n"
               "  Exit codes: 0 done, 1 refused (the reason on stderr), 2 no client running.\n"
               "\n"
               "Options:\n"
               "%1"
               "  --auto-redial SECONDS  redial a dropped connection every SECONDS (at least\n"
               "                         15) for this run, as the settings' redial switch does\n"
               "  --verbose              log the failures the windows pass over in silence\n"
               "                         and the system's reasons (as QT_LOGGING_RULES=\n"
               "                         \"pxn.*.info=true\" does)\n"
               "  --version              print the version and exit\n"
               "  --help                 print this help and exit\n")
        .arg(platformOptions);
}

} // namespace pxn
