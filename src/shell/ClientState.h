#pragma once

#include <QPersistentModelIndex>
#include <QString>
#include <atomic>
#include <memory>

namespace pxn {

class LineCatalogue;

// The one record of values that more than one window uses. Owned by the
// application object, handed to the windows by reference; lives as long as the
// program. Touched only on the user-interface thread, except
// BatchTestRunning, which the latency workers read.

// The values of the boolean settings mirrors.
inline const QString kSettingOn = QStringLiteral("2");
inline const QString kSettingOff = QStringLiteral("1");

struct ClientState
{
    // Language and account
    int LanguageId = 0; // 2 English, 3 Traditional Chinese, else Simplified
    bool LoggedIn = false;
    QString LoginUser;
    QString LoginPassword;
    QString AccountInfo;
    QString UserHash;
    QString PasswordHash;
    QString ViewStr;
    QString CheckKey1;
    QString CheckKey2;
    QString CheckCode;

    // Service node and directory answer
    QString ServiceNode;
    QString FallbackServiceNode;
    QString LatestVersion;
    QString UpdateMode;
    QString UpdateUrl;
    QString UpdateChoice;
    QString IpChangeAllowed;
    QString ClientPublicIp;
    QString BypassRouteAddress;
    QString PasswordPageUrl;
    QString RegisterPageUrl;
    QString TopUpPageUrl;
    std::shared_ptr<pxn::LineCatalogue> LineCatalogue;

    // Connection. Connected, RasConnHandle and RoutesAdded are written by the
    // connection session (vpn/ConnectionSession) alone; the session also owns
    // the dial components.
    bool Connected = false;
    quintptr RasConnHandle = 0;
    QString RasEntryName;
    QString UniqueId;
    QString ServerAddress;
    QString LineType;
    double ConnectedAt = 0.0; // day count, as a date-time
    bool DialWithAccountCredentials = true;
    bool RoutesAdded = false;
    QPersistentModelIndex CurrentLineNode;
    QPersistentModelIndex PreviousLineNode;

    // Supervision and user interface
    int RedialCount = 0;
    int ExpiryReminderCount = 0;
    int VersionNoticeCount = 0;
    std::atomic<bool> BatchTestRunning{false}; // also read by the latency workers
    int SavedAreaIndex = 0;
    QString MainShowPending;
    QString ProgramDir; // with a trailing separator

    // Settings mirrors: booleans as kSettingOn and kSettingOff, seconds as text
    QString AutoChangeEnabled;
    QString AutoChangeSeconds;
    QString AutoChangeCleanCache;
    QString HotKeyEnabled;
    QString HotKeyName;
    QString HotKeyCleanCache;
    QString AutoRedialEnabled;
    QString AutoRedialSeconds;
    QString MinimiseOnConnect;
    QString PortProbeEnabled; // the batch test's VPN-port probe; empty counts as on
    QString FavouritesOnly;   // the line changes walk only the starred lines
    int HotKeyId = 0;         // 0 when no hot key is registered
    // The traffic guard: the kill switch, IPv6 beside the tunnel, the local
    // network while blocked, and the block after the client is gone
    QString KillSwitchEnabled;
    QString Ipv6Allowed;
    QString LanAllowed;
    QString KeepBlockingWhenGone;

    // What the traffic guard does now: blocking from the dial the kill switch
    // was accepted for until the disconnect; the reason it was refused, empty
    // while it works. Written by the connection's traffic guard alone.
    bool TrafficBlocked = false;
    QString TrafficGuardRefusal;

    // DNS
    QString LocalDnsServers;
    QString DnsModified;
    QString LocalDnsKind;
};

} // namespace pxn
