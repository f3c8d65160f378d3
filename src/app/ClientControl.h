#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace pxn {

// What the command line may ask of the running client, on the user-interface
// thread. The actions run to their end (the dial started, the link hung up)
// and return an empty text when done, else the reason they were refused.
class ClientControl : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // "idle", "dialling", "connected", "dropped", "hanging-up",
    // "waiting-for-network"
    virtual QString phase() const = 0;
    // phase, line, area, protocol, addresses, online time, traffic, latency,
    // blocked and the status line.
    virtual QJsonObject status() const = 0;

    virtual QString connectLine(const QString& line) = 0;
    virtual QString disconnectLine() = 0;
    virtual QString nextLine() = 0;

signals:
    void phaseChanged(const QString& phase);
};

} // namespace pxn
