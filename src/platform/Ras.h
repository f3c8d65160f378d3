#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace pxn {

// A connection handle; 0 stands for "no connection". Handles are never reused,
// so a handle kept past its connection stays dead.
using RasHandle = quintptr;

// Connection states, numbered as the dial-up service of the original platform
// numbers them, so stored states and error codes share one 16-bit field.
namespace RasState {
inline constexpr quint16 OpenPort = 0;
inline constexpr quint16 PortOpened = 1;
inline constexpr quint16 ConnectDevice = 2;
inline constexpr quint16 DeviceConnected = 3;
inline constexpr quint16 AllDevicesConnected = 4;
inline constexpr quint16 Authenticate = 5;
inline constexpr quint16 AuthNotify = 6;
inline constexpr quint16 AuthRetry = 7;
inline constexpr quint16 AuthCallback = 8;
inline constexpr quint16 AuthChangePassword = 9;
inline constexpr quint16 AuthProject = 10;
inline constexpr quint16 AuthLinkSpeed = 11;
inline constexpr quint16 AuthAck = 12;
inline constexpr quint16 ReAuthenticate = 13;
inline constexpr quint16 Authenticated = 14;
inline constexpr quint16 PrepareForCallback = 15;
inline constexpr quint16 WaitForModemReset = 16;
inline constexpr quint16 WaitForCallback = 17;
inline constexpr quint16 Projected = 18;
inline constexpr quint16 Connected = 8192;
inline constexpr quint16 Disconnected = 8193;
} // namespace RasState

// Error numbers of the dial-up service. Every call below returns one of these
// (or another number of the same family), 0 meaning success.
namespace RasError {
inline constexpr quint32 Success = 0;
inline constexpr quint32 NotPermitted = 5; // access denied
inline constexpr quint32 InvalidParameter = 87;
inline constexpr quint32 InvalidName = 123;
inline constexpr quint32 AlreadyExists = 183;
inline constexpr quint32 InvalidHandle = 601; // no such connection, or no longer
inline constexpr quint32 PortDisconnected = 619;
inline constexpr quint32 CannotOpenPhonebook = 621;
inline constexpr quint32 EntryNotFound = 623;
inline constexpr quint32 CannotWritePhonebook = 624;
inline constexpr quint32 PortNotAvailable = 633;
inline constexpr quint32 NoConnection = 668;
inline constexpr quint32 AuthenticationFailure = 691;
inline constexpr quint32 PppNoProtocols = 720;
inline constexpr quint32 PppNoResponse = 721;
inline constexpr quint32 ProjectionNotComplete = 730;
inline constexpr quint32 PppNcpTerminated = 736;
inline constexpr quint32 DialAlreadyInProgress = 756;
inline constexpr quint32 Unreachable = 769;
inline constexpr quint32 VpnFailed = 800;
inline constexpr quint32 AuthServerTimeout = 930;
inline constexpr quint32 Timeout = 1460;
} // namespace RasError

// Texts for a state and for an error number, as the components show them.
QString rasStateText(quint16 state);
QString rasErrorText(quint32 code);

// Phonebooks an entry can live in.
enum class RasPhonebook
{
    CurrentUser = 0,
    AllUsers = 1
};

enum class RasEntryType
{
    Phone,
    Vpn,
    Direct,
    Internet,
    Broadband
};
enum class RasVpnStrategy
{
    Default,
    PptpOnly,
    PptpFirst,
    L2tpOnly,
    L2tpFirst
};
// StrongestRequired is the 128-bit (maximum strength) data encryption.
enum class RasEncryption
{
    None,
    Required,
    StrongestRequired,
    Optional
};

// The properties of a phonebook entry that the client sets.
struct RasEntryProperties
{
    RasEntryType type = RasEntryType::Phone;
    QString localPhoneNumber; // for a VPN entry: the server address
    QString deviceType;       // "vpn"
    QString deviceName;       // e.g. "WAN Miniport (PPTP)"
    RasVpnStrategy vpnStrategy = RasVpnStrategy::Default;
    RasEncryption encryption = RasEncryption::Optional;

    bool requireDataEncryption = false;
    bool ipHeaderCompression = false;
    bool softwareCompression = false;
    bool requireEncryptedPassword = false;
    bool requirePap = false;
    bool requireChap = false;
    bool requireMsChap = false;
    bool requireMsChap2 = false;
    bool remoteDefaultGateway = false;
    bool tcpIp = false;
    bool promoteAlternates = false;
    bool customSecurity = false; // the encryption and authentication above apply as given
    bool previewUserPassword = false;
    bool previewPhoneNumber = false;

    friend bool operator==(const RasEntryProperties&, const RasEntryProperties&) = default;
};

struct RasCredentials
{
    QString userName;
    QString password;
    QString domain;

    friend bool operator==(const RasCredentials&, const RasCredentials&) = default;
};

// What a status query reports. A dial that failed keeps its state and carries
// the error; a link that dropped reports Disconnected.
struct RasConnectionStatus
{
    quint16 state = RasState::OpenPort;
    quint32 error = 0;
    // Why a failed dial ended, as the dialer saw it (for the user to read);
    // empty when it gave none or the dial did not fail.
    QString reason = {};
};

struct RasProjection
{
    QString clientAddress; // the local end of the tunnel
    QString serverAddress;
};

// 32-bit totals that wrap around, like the counters of the original service.
struct RasStatistics
{
    quint32 bytesSent = 0;
    quint32 bytesReceived = 0;
    quint32 connectedMs = 0;
};

struct RasActiveConnection
{
    RasHandle handle = 0;
    QString entryName;
    RasPhonebook phonebook = RasPhonebook::CurrentUser;
    QString deviceName;
};

// Called for each state the dial passes through, and once with the error when
// it fails. It runs on the dialer's own thread, never on the caller's; it must
// only store what it is given (it must not hang the connection up from there).
// No call for a connection follows the return of hangUp() on it.
using RasNotifier = std::function<void(RasHandle handle, quint16 state, quint32 error)>;

// The dial-up service: a phonebook of entries with their credentials, and the
// connections dialled from them. Every call returns 0 or an error number and,
// when it fails, puts the reason into *why.
class Ras
{
public:
    virtual ~Ras() = default;

    // Creates the entry or replaces all its properties.
    virtual quint32 setEntryProperties(RasPhonebook book, const QString& entry,
                                       const RasEntryProperties& properties,
                                       QString* why = nullptr) = 0;
    virtual quint32 entryProperties(RasPhonebook book, const QString& entry,
                                    RasEntryProperties* properties, QString* why = nullptr) = 0;
    // 0 when the name is usable and no entry has it; AlreadyExists or InvalidName otherwise.
    virtual quint32 validateEntryName(RasPhonebook book, const QString& entry,
                                      QString* why = nullptr) = 0;
    // Removes the entry and its credentials; its connections stay up.
    virtual quint32 deleteEntry(RasPhonebook book, const QString& entry,
                                QString* why = nullptr) = 0;

    virtual quint32 setCredentials(RasPhonebook book, const QString& entry,
                                   const RasCredentials& credentials, QString* why = nullptr) = 0;
    // An entry without stored credentials reads as empty ones.
    virtual quint32 credentials(RasPhonebook book, const QString& entry,
                                RasCredentials* credentials, QString* why = nullptr) = 0;

    // Starts dialling the entry and returns at once with *handle set; the
    // outcome arrives through the notifier. A dial that fails keeps its handle
    // until hangUp().
    virtual quint32 dial(RasPhonebook book, const QString& entry, const RasCredentials& credentials,
                         RasNotifier notifier, RasHandle* handle, QString* why = nullptr) = 0;
    // Starts the hang-up; the handle dies when it is done, which may take a while.
    virtual quint32 hangUp(RasHandle handle, QString* why = nullptr) = 0;
    // InvalidHandle for 0 or a dead handle.
    virtual quint32 connectionStatus(RasHandle handle, RasConnectionStatus* status,
                                     QString* why = nullptr) = 0;
    // ProjectionNotComplete until the link is up.
    virtual quint32 projection(RasHandle handle, RasProjection* projection,
                               QString* why = nullptr) = 0;
    virtual quint32 statistics(RasHandle handle, RasStatistics* statistics,
                               QString* why = nullptr) = 0;
    // Connections being dialled or up, oldest first.
    virtual quint32 activeConnections(QList<RasActiveConnection>* connections,
                                      QString* why = nullptr) = 0;
};

// The rule for entry names: what the original service accepts, narrowed so a
// name can also serve as a file name (no separators, no control characters,
// not "." or "..", not starting with a dot, at most 256 characters).
bool isValidRasEntryName(const QString& entry);

// The failures every dialer reports alike: the reason goes to *why when it is
// asked for, and the code is returned.
quint32 rasFailure(quint32 code, const QString& reason, QString* why);
quint32 rasInvalidEntryName(const QString& entry, QString* why);
quint32 rasEntryNotFound(RasPhonebook book, const QString& entry, QString* why);
quint32 rasEntryExists(RasPhonebook book, const QString& entry, QString* why);
quint32 rasNoConnection(RasHandle handle, QString* why);
QString rasPhonebookName(RasPhonebook book);
// The local tunnel address of the connection; empty when it cannot be read.
QString rasTunnelAddress(Ras& ras, RasHandle handle);

} // namespace pxn
