#pragma once

#include "shell/Decoders.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace pxn {

// A missing, unreadable or malformed settings file; the message names the
// file and the key.
class ServiceSettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Values the client shares with the service's back end (data/service.ini).
struct ServiceSettings
{
    QString directoryPrimary;  // host:port
    QString directoryFallback; // host:port, also a service node
    QString bannerHost;
    QString cardShopUrl;
    QString customerServiceUrl;
    QString selfServiceHost; // host:port

    QString userHashSalt;     // 4 letters
    QString passwordHashSalt; // 5 letters
    QString checkKey1Salt;    // 7 letters
    QString checkKey2Salt;    // 7 letters
    QString checkCodeSalt;    // 3 digits

    DecoderSettings decoder;

    QString ownAccountMarker; // 32 lower-case letters and digits
    QString separatorA;       // 32 hex digits
    QString separatorB;       // 32 hex digits
    QString heartbeatMarker;
    QString viewToken; // 14 lower-case hex digits

    QByteArray codePage;

    static ServiceSettings load(const QString& path);
    static ServiceSettings parse(const QByteArray& iniText, const QString& fileName);
    // data/service.ini beside the program or one folder up (a build tree),
    // else the installed one in the system's configuration folder.
    static QString defaultPath(const QString& programDir);
};

} // namespace pxn
