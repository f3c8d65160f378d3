#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace pxn {

// How the simulated dialer treats one dial. Times are in milliseconds of the
// dialer's clock; -1 means "never".
struct SimRasScenario
{
    quint32 startError = 0;    // the dial is refused at once with this code
    quint32 result = 0;        // 0: the link comes up; otherwise the dial fails with this code
    QString failureReason;     // what the dialer says about that failure
    bool stall = false;        // the dial stops in a middle state and never finishes
    qint64 dialMs = 1500;      // from the dial to its outcome; the states are spread over it
    qint64 dropAfterMs = -1;   // the link drops this long after it came up
    quint32 dropError = 619;   // reported with the Disconnected state of a dropped link
    qint64 lingerMs = -1;      // a dropped link's handle dies this long after the drop
    qint64 hangUpMs = 100;     // from the hang-up until the handle is dead
    quint64 sentPerSecond = 0; // traffic while the link is up, bytes per second
    quint64 receivedPerSecond = 0;
    quint32 sentStart = 0; // counters when the link comes up
    quint32 receivedStart = 0;
    QString clientAddress; // tunnel address; empty: the next one of 10.8.0.0/24
    QString serverAddress = QStringLiteral("10.8.0.1");

    friend bool operator==(const SimRasScenario&, const SimRasScenario&) = default;
};

// The scenarios of the simulated dialer: one by entry name, else one by the
// entry's server address, else the default.
//
// File form (JSON), every member optional; each scenario starts from
// "default" and the keys are the fields of SimRasScenario:
//   { "about": "free text",
//     "default": { "dialMs": 2500, "sentPerSecond": 4000 },
//     "servers": { "127.0.0.12": { "dropAfterMs": 60000 } },
//     "entries": { "office": { "result": 691 } } }
// Unknown keys and values out of range are errors, so a typing slip does not
// silently play the default.
class SimRasScript
{
public:
    SimRasScenario defaults;
    QHash<QString, SimRasScenario> byEntry;
    QHash<QString, SimRasScenario> byServer;

    SimRasScenario scenarioFor(const QString& entry, const QString& serverAddress) const;

    static std::optional<SimRasScript> fromJson(const QByteArray& json, QString* why = nullptr);
    static std::optional<SimRasScript> load(const QString& path, QString* why = nullptr);
};

} // namespace pxn
