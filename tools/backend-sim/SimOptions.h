#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pxn::sim {

struct NodePorts
{
    int directory = 0; // 0: a free port
    int fallback = 0;
    int service = 0;
    int selfService = 0;
    int control = 0;
};

struct SimOptions
{
    NodePorts ports;
    QString bindAddress = QStringLiteral("127.0.0.1");
    bool allowNonLoopback = false;
    QString dataFile;      // empty: the default data file
    QString journalFile;   // empty: journal kept in memory only
    QString serviceConfig; // empty: data/service.ini
    bool exitOnStdinClose = false;
    bool help = false;

    // The program's arguments without argv[0]. Empty result: *error says why.
    static std::optional<SimOptions> parse(const QStringList& arguments, QString* error);
    static QString helpText();
};

// 127.0.0.0/8 in dotted form, or ::1.
bool isLoopbackAddress(const QString& address);

} // namespace pxn::sim
