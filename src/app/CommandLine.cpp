#include "CommandLine.h"

namespace pxn {

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine c;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        const auto valueOf = [&](QString& target) {
            if (i + 1 >= arguments.size()) {
                c.error = a + QStringLiteral(" needs a value");
                return;
            }
            target = arguments.at(++i);
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            c.help = true;
        else if (a == QLatin1String("--version"))
            c.version = true;
        else if (a == QLatin1String("--service-config"))
            valueOf(c.serviceConfig);
        else if (a.startsWith(QLatin1String("--service-config=")))
            c.serviceConfig = a.mid(17);
        else if (a == QLatin1String("--hive-dir"))
            valueOf(c.hiveDir);
        else if (a.startsWith(QLatin1String("--hive-dir=")))
            c.hiveDir = a.mid(11);
        else
            c.error = QStringLiteral("unknown argument ") + a; // Qt took its own options already
        if (!c.error.isEmpty())
            break;
    }
    return c;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: pxnclient [options]\n"
        "PXN network client 6.7: log in, pick a line, dial it and keep the link up.\n"
        "\n"
        "Options:\n"
        "  --service-config FILE  settings shared with the back end (nodes, salts,\n"
        "                         decoder segments, markers, code page); default:\n"
        "                         data/service.ini beside the program\n"
        "  --hive-dir DIR         keep both settings hives in DIR instead of the\n"
        "                         user's config folder and /var/lib/pxnclient\n"
        "  --version              print the version and exit\n"
        "  --help                 print this help and exit\n");
}

} // namespace pxn
