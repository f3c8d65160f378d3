#include "platform/windows/WinRas.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// clang-format off
#include <windows.h>
#include <ras.h>
#include <raserror.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

namespace pxn {

// Our numbers are RAS's own.
static_assert(RasError::InvalidHandle == ERROR_INVALID_PORT_HANDLE);
static_assert(RasError::PortDisconnected == ERROR_PORT_DISCONNECTED);
static_assert(RasError::CannotOpenPhonebook == ERROR_CANNOT_OPEN_PHONEBOOK);
static_assert(RasError::EntryNotFound == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
static_assert(RasError::CannotWritePhonebook == ERROR_CANNOT_WRITE_PHONEBOOK);
static_assert(RasError::PortNotAvailable == ERROR_PORT_NOT_AVAILABLE);
static_assert(RasError::NoConnection == ERROR_NO_CONNECTION);
static_assert(RasError::AuthenticationFailure == ERROR_AUTHENTICATION_FAILURE);
static_assert(RasError::PppNoProtocols == ERROR_PPP_NO_PROTOCOLS_CONFIGURED);
static_assert(RasError::PppNoResponse == ERROR_PPP_NO_RESPONSE);
static_assert(RasError::PppNcpTerminated == ERROR_PPP_NCP_TERMINATED);
static_assert(RasError::DialAlreadyInProgress == ERROR_DIAL_ALREADY_IN_PROGRESS);
static_assert(RasError::InvalidName == ERROR_INVALID_NAME);
static_assert(RasError::AlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(RasState::Connected == RASCS_Connected);
static_assert(RasState::Disconnected == RASCS_Disconnected);
static_assert(RasState::Projected == RASCS_Projected);

namespace {

// The dial function's partners: which object listens to which connection.
// Its mutex is held while a notification is delivered, so whoever takes it
// knows that none is under way. Handles come from one counter for the
// process, so they are never reused by any object.
struct Dispatch
{
    std::mutex mutex;
    std::map<RasHandle, WinRas*> listeners;
    std::atomic<RasHandle> next{0x100};
};

Dispatch& dispatch()
{
    static Dispatch* d = new Dispatch; // outlives every RAS thread's last call
    return *d;
}

DWORD WINAPI onDialEvent(ULONG_PTR id, DWORD, HRASCONN connection, UINT, RASCONNSTATE state,
                         DWORD error, DWORD)
{
    Dispatch& d = dispatch();
    std::lock_guard lock(d.mutex);
    const auto it = d.listeners.find(RasHandle(id));
    if (it == d.listeners.end())
        return 0; // nobody listens: RAS may stop calling
    return it->second->deliver(RasHandle(id), connection, quint16(state), error) ? 1 : 0;
}

void stopListening(RasHandle handle)
{
    Dispatch& d = dispatch();
    std::lock_guard lock(d.mutex); // also waits for a notification on its way
    d.listeners.erase(handle);
}

HRASCONN rasHandle(void* p)
{
    return static_cast<HRASCONN>(p);
}

const wchar_t* wideText(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// Copies text into a fixed RAS field of capacity characters (the terminator
// included); false when it does not fit.
template <std::size_t N> bool copyInto(WCHAR (&field)[N], const QString& text)
{
    if (std::size_t(text.size()) >= N)
        return false;
    std::memcpy(field, text.utf16(), std::size_t(text.size()) * sizeof(WCHAR));
    field[text.size()] = 0;
    return true;
}

template <std::size_t N> QString fromField(const WCHAR (&field)[N])
{
    return QString::fromWCharArray(field, qsizetype(wcsnlen(field, N)));
}

// RAS's own text for its numbers; ours where it has none.
QString errorText(DWORD code)
{
    WCHAR text[512] = {};
    if (RasGetErrorStringW(UINT(code), text, DWORD(std::size(text))) == ERROR_SUCCESS) {
        const QString message = fromField(text).trimmed();
        if (!message.isEmpty())
            return message;
    }
    return rasErrorText(code);
}

quint32 rasCallFailed(DWORD code, QString* why)
{
    return rasFailure(code, errorText(code), why);
}

DWORD entryType(RasEntryType type)
{
    switch (type) {
    case RasEntryType::Phone:
        return RASET_Phone;
    case RasEntryType::Vpn:
        return RASET_Vpn;
    case RasEntryType::Direct:
        return RASET_Direct;
    case RasEntryType::Internet:
        return RASET_Internet;
    case RasEntryType::Broadband:
        return RASET_Broadband;
    }
    return RASET_Phone;
}

RasEntryType entryType(DWORD type)
{
    switch (type) {
    case RASET_Vpn:
        return RasEntryType::Vpn;
    case RASET_Direct:
        return RasEntryType::Direct;
    case RASET_Internet:
        return RasEntryType::Internet;
    case RASET_Broadband:
        return RasEntryType::Broadband;
    default:
        return RasEntryType::Phone;
    }
}

DWORD vpnStrategy(RasVpnStrategy strategy)
{
    switch (strategy) {
    case RasVpnStrategy::Default:
        return VS_Default;
    case RasVpnStrategy::PptpOnly:
        return VS_PptpOnly;
    case RasVpnStrategy::PptpFirst:
        return VS_PptpFirst;
    case RasVpnStrategy::L2tpOnly:
        return VS_L2tpOnly;
    case RasVpnStrategy::L2tpFirst:
        return VS_L2tpFirst;
    }
    return VS_Default;
}

RasVpnStrategy vpnStrategy(DWORD strategy)
{
    switch (strategy) {
    case VS_PptpOnly:
        return RasVpnStrategy::PptpOnly;
    case VS_PptpFirst:
        return RasVpnStrategy::PptpFirst;
    case VS_L2tpOnly:
        return RasVpnStrategy::L2tpOnly;
    case VS_L2tpFirst:
        return RasVpnStrategy::L2tpFirst;
    default:
        return RasVpnStrategy::Default;
    }
}

DWORD encryptionType(RasEncryption encryption)
{
    switch (encryption) {
    case RasEncryption::None:
        return ET_None;
    case RasEncryption::Required:
        return ET_Require;
    case RasEncryption::StrongestRequired:
        return ET_RequireMax;
    case RasEncryption::Optional:
        return ET_Optional;
    }
    return ET_Optional;
}

RasEncryption encryptionType(DWORD type)
{
    switch (type) {
    case ET_None:
        return RasEncryption::None;
    case ET_Require:
        return RasEncryption::Required;
    case ET_RequireMax:
        return RasEncryption::StrongestRequired;
    default:
        return RasEncryption::Optional;
    }
}

// Each flag of the entry and the option bit that stores it.
struct OptionFlag
{
    bool RasEntryProperties::*field;
    DWORD bit;
};
constexpr OptionFlag kOptionFlags[] = {
    {&RasEntryProperties::requireDataEncryption, RASEO_RequireDataEncryption},
    {&RasEntryProperties::ipHeaderCompression, RASEO_IpHeaderCompression},
    {&RasEntryProperties::softwareCompression, RASEO_SwCompression},
    {&RasEntryProperties::requireEncryptedPassword, RASEO_RequireEncryptedPw},
    {&RasEntryProperties::requirePap, RASEO_RequirePAP},
    {&RasEntryProperties::requireChap, RASEO_RequireCHAP},
    {&RasEntryProperties::requireMsChap, RASEO_RequireMsCHAP},
    {&RasEntryProperties::requireMsChap2, RASEO_RequireMsCHAP2},
    {&RasEntryProperties::remoteDefaultGateway, RASEO_RemoteDefaultGateway},
    {&RasEntryProperties::promoteAlternates, RASEO_PromoteAlternates},
    {&RasEntryProperties::customSecurity, RASEO_Custom},
    {&RasEntryProperties::previewUserPassword, RASEO_PreviewUserPw},
    {&RasEntryProperties::previewPhoneNumber, RASEO_PreviewPhoneNumber},
};

// Every connection RAS has, in its order; grows the buffer as RAS asks.
DWORD enumerateConnections(std::vector<RASCONNW>* connections)
{
    std::vector<RASCONNW> list(4);
    for (int attempt = 0; attempt < 8; ++attempt) {
        for (RASCONNW& c : list)
            c.dwSize = sizeof(RASCONNW);
        DWORD bytes = DWORD(list.size() * sizeof(RASCONNW));
        DWORD count = 0;
        const DWORD rc = RasEnumConnectionsW(list.data(), &bytes, &count);
        if (rc == ERROR_SUCCESS) {
            list.resize(std::min<std::size_t>(count, list.size()));
            *connections = std::move(list);
            return ERROR_SUCCESS;
        }
        if (rc != ERROR_BUFFER_TOO_SMALL)
            return rc;
        list.resize(std::max<std::size_t>(list.size() * 2, bytes / sizeof(RASCONNW) + 1));
    }
    return ERROR_BUFFER_TOO_SMALL;
}

} // namespace

WinRas::WinRas(Paths paths)
    : m_userPhonebook(paths.userPhonebook.isEmpty() ? defaultUserPhonebook()
                                                    : QDir::toNativeSeparators(paths.userPhonebook))
{
}

WinRas::~WinRas()
{
    // the connections stay up; only their notifications end here
    Dispatch& d = dispatch();
    std::lock_guard lock(d.mutex);
    for (auto it = d.listeners.begin(); it != d.listeners.end();)
        it = it->second == this ? d.listeners.erase(it) : std::next(it);
}

QString WinRas::defaultUserPhonebook()
{
    PWSTR folder = nullptr;
    QString path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)) && folder)
        path = QString::fromWCharArray(folder);
    CoTaskMemFree(folder);
    return path + QStringLiteral("\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk");
}

QString WinRas::phonebookPath(RasPhonebook book) const
{
    return book == RasPhonebook::AllUsers ? QString() : m_userPhonebook;
}

namespace {

// The phonebook argument of a RAS call: null for the all-users one.
const wchar_t* phonebookArgument(const QString& path)
{
    return path.isEmpty() ? nullptr : wideText(path);
}

// RAS cannot open a user phonebook that was never written: it has no entries.
bool neverWritten(DWORD rc, const QString& path)
{
    return rc == ERROR_CANNOT_OPEN_PHONEBOOK && !path.isEmpty() && !QFileInfo::exists(path);
}

} // namespace

quint32 WinRas::setEntryProperties(RasPhonebook book, const QString& entry,
                                   const RasEntryProperties& properties, QString* why)
{
    if (!isValidRasEntryName(entry))
        return rasInvalidEntryName(entry, why);
    RASENTRYW e{};
    e.dwSize = sizeof(RASENTRYW);
    for (const OptionFlag& flag : kOptionFlags) {
        if (properties.*flag.field)
            e.dwfOptions |= flag.bit;
    }
    e.dwType = entryType(properties.type);
    e.dwfNetProtocols = properties.tcpIp ? RASNP_Ip : 0;
    e.dwFramingProtocol = RASFP_Ppp;
    e.dwEncryptionType = encryptionType(properties.encryption);
    e.dwVpnStrategy = vpnStrategy(properties.vpnStrategy);
    if (!copyInto(e.szLocalPhoneNumber, properties.localPhoneNumber) ||
        !copyInto(e.szDeviceType, properties.deviceType) ||
        !copyInto(e.szDeviceName, properties.deviceName))
        return rasFailure(RasError::InvalidParameter,
                          QStringLiteral("an entry property is longer than RAS keeps"), why);

    const QString path = phonebookPath(book);
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath());
    const DWORD rc =
        RasSetEntryPropertiesW(phonebookArgument(path), wideText(entry), &e, sizeof e, nullptr, 0);
    return rc == ERROR_SUCCESS ? RasError::Success : rasCallFailed(rc, why);
}

quint32 WinRas::entryProperties(RasPhonebook book, const QString& entry,
                                RasEntryProperties* properties, QString* why)
{
    if (!isValidRasEntryName(entry))
        return rasEntryNotFound(book, entry, why);
    const QString path = phonebookPath(book);
    // an entry with alternate numbers carries them after the structure
    std::vector<RASENTRYW> buffer(1);
    DWORD rc = ERROR_BUFFER_TOO_SMALL;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_TOO_SMALL; ++attempt) {
        buffer.front().dwSize = sizeof(RASENTRYW);
        DWORD bytes = DWORD(buffer.size() * sizeof(RASENTRYW));
        rc = RasGetEntryPropertiesW(phonebookArgument(path), wideText(entry), buffer.data(), &bytes,
                                    nullptr, nullptr);
        if (rc == ERROR_BUFFER_TOO_SMALL)
            buffer.resize(bytes / sizeof(RASENTRYW) + 1);
    }
    if (rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY || neverWritten(rc, path))
        return rasEntryNotFound(book, entry, why);
    if (rc != ERROR_SUCCESS)
        return rasCallFailed(rc, why);
    if (!properties)
        return RasError::Success;
    const RASENTRYW& e = buffer.front();
    RasEntryProperties p;
    p.type = entryType(e.dwType);
    p.localPhoneNumber = fromField(e.szLocalPhoneNumber);
    p.deviceType = fromField(e.szDeviceType);
    p.deviceName = fromField(e.szDeviceName);
    p.vpnStrategy = vpnStrategy(e.dwVpnStrategy);
    p.encryption = encryptionType(e.dwEncryptionType);
    for (const OptionFlag& flag : kOptionFlags)
        p.*flag.field = (e.dwfOptions & flag.bit) != 0;
    p.tcpIp = (e.dwfNetProtocols & RASNP_Ip) != 0;
    *properties = p;
    return RasError::Success;
}

quint32 WinRas::validateEntryName(RasPhonebook book, const QString& entry, QString* why)
{
    if (!isValidRasEntryName(entry))
        return rasInvalidEntryName(entry, why);
    const QString path = phonebookPath(book);
    const DWORD rc = RasValidateEntryNameW(phonebookArgument(path), wideText(entry));
    switch (rc) {
    case ERROR_SUCCESS:
        return RasError::Success;
    case ERROR_ALREADY_EXISTS:
        return rasEntryExists(book, entry, why);
    case ERROR_INVALID_NAME:
        return rasInvalidEntryName(entry, why);
    default:
        return neverWritten(rc, path) ? RasError::Success : rasCallFailed(rc, why);
    }
}

quint32 WinRas::deleteEntry(RasPhonebook book, const QString& entry, QString* why)
{
    if (!isValidRasEntryName(entry))
        return rasEntryNotFound(book, entry, why);
    const QString path = phonebookPath(book);
    const DWORD rc = RasDeleteEntryW(phonebookArgument(path), wideText(entry));
    if (rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY || neverWritten(rc, path))
        return rasEntryNotFound(book, entry, why);
    return rc == ERROR_SUCCESS ? RasError::Success : rasCallFailed(rc, why);
}

quint32 WinRas::setCredentials(RasPhonebook book, const QString& entry,
                               const RasCredentials& credentials, QString* why)
{
    if (!isValidRasEntryName(entry))
        return rasEntryNotFound(book, entry, why);
    RASCREDENTIALSW c{};
    c.dwSize = sizeof c;
    c.dwMask = RASCM_UserName | RASCM_Password | RASCM_Domain;
    const bool fits = copyInto(c.szUserName, credentials.userName) &&
                      copyInto(c.szPassword, credentials.password) &&
                      copyInto(c.szDomain, credentials.domain);
    const QString path = phonebookPath(book);
    const DWORD rc = fits ? RasSetCredentialsW(phonebookArgument(path), wideText(entry), &c, FALSE)
                          : DWORD(ERROR_INVALID_PARAMETER);
    SecureZeroMemory(&c, sizeof c);
    if (!fits)
        return rasFailure(
            RasError::InvalidParameter,
            QStringLiteral("a user name, password or domain is longer than RAS keeps"), why);
    if (rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY || neverWritten(rc, path))
        return rasEntryNotFound(book, entry, why);
    return rc == ERROR_SUCCESS ? RasError::Success : rasCallFailed(rc, why);
}

quint32 WinRas::credentials(RasPhonebook book, const QString& entry, RasCredentials* credentials,
                            QString* why)
{
    if (!isValidRasEntryName(entry))
        return rasEntryNotFound(book, entry, why);
    RASCREDENTIALSW c{};
    c.dwSize = sizeof c;
    c.dwMask = RASCM_UserName | RASCM_Password | RASCM_Domain;
    const QString path = phonebookPath(book);
    const DWORD rc = RasGetCredentialsW(phonebookArgument(path), wideText(entry), &c);
    if (rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY || neverWritten(rc, path))
        return rasEntryNotFound(book, entry, why);
    if (rc != ERROR_SUCCESS)
        return rasCallFailed(rc, why);
    // RAS hands back a stand-in for a stored password, which RasDial takes in its place
    if (credentials) {
        *credentials = {};
        if (c.dwMask & RASCM_UserName)
            credentials->userName = fromField(c.szUserName);
        if (c.dwMask & RASCM_Password)
            credentials->password = fromField(c.szPassword);
        if (c.dwMask & RASCM_Domain)
            credentials->domain = fromField(c.szDomain);
    }
    SecureZeroMemory(&c, sizeof c);
    return RasError::Success;
}

quint32 WinRas::dial(RasPhonebook book, const QString& entry, const RasCredentials& credentials,
                     RasNotifier notifier, RasHandle* handle, QString* why)
{
    if (handle)
        *handle = 0;
    if (!isValidRasEntryName(entry))
        return rasEntryNotFound(book, entry, why);
    if (!handle || !notifier)
        return rasFailure(RasError::InvalidParameter,
                          QStringLiteral("a dial needs a handle and a notifier"), why);
    RASDIALPARAMSW params{};
    params.dwSize = sizeof params;
    if (!copyInto(params.szEntryName, entry) ||
        !copyInto(params.szUserName, credentials.userName) ||
        !copyInto(params.szPassword, credentials.password) ||
        !copyInto(params.szDomain, credentials.domain)) {
        SecureZeroMemory(&params, sizeof params);
        return rasFailure(
            RasError::InvalidParameter,
            QStringLiteral("a user name, password or domain is longer than RAS takes"), why);
    }

    // the entry's connections as RAS has them now: one that went away since
    // it was last looked at does not stop this dial (called with m_mutex held)
    const auto dialling = [&] {
        std::vector<RasHandle> handles;
        for (const auto& [h, c] : m_connections) {
            const bool live = !c.hungUp && !c.failed && !c.dropped;
            if (live && c.phonebook == book && c.entryName.compare(entry, Qt::CaseInsensitive) == 0)
                handles.push_back(h);
        }
        return handles;
    };
    std::vector<RasHandle> earlier;
    {
        std::lock_guard lock(m_mutex);
        earlier = dialling();
    }
    for (const RasHandle h : earlier) {
        Connection ignored;
        refresh(h, &ignored, nullptr);
    }

    Dispatch& d = dispatch();
    const RasHandle id = d.next++;
    {
        std::lock_guard lock(m_mutex);
        if (!dialling().empty()) {
            SecureZeroMemory(&params, sizeof params);
            return rasFailure(RasError::DialAlreadyInProgress,
                              QStringLiteral("\"%1\" is already dialled").arg(entry), why);
        }
        Connection c;
        c.phonebook = book;
        c.entryName = entry;
        c.notifier = std::move(notifier);
        m_connections.emplace(id, std::move(c));
    }
    {
        std::lock_guard lock(d.mutex);
        d.listeners[id] = this;
    }

    params.dwCallbackId = ULONG_PTR(id);
    const QString path = phonebookPath(book);
    HRASCONN connection = nullptr;
    const DWORD rc = RasDialW(nullptr, phonebookArgument(path), &params, 2,
                              reinterpret_cast<void*>(&onDialEvent), &connection);
    SecureZeroMemory(&params, sizeof params);
    if (rc != ERROR_SUCCESS) {
        // a dial refused at once may still hold a connection to give back
        if (connection)
            RasHangUpW(connection);
        stopListening(id);
        forget(id);
        if (rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY || neverWritten(rc, path))
            return rasEntryNotFound(book, entry, why);
        if (rc == ERROR_DIAL_ALREADY_IN_PROGRESS)
            return rasFailure(rc, QStringLiteral("\"%1\" is already dialled").arg(entry), why);
        return rasCallFailed(rc, why);
    }
    {
        std::lock_guard lock(m_mutex);
        // RAS may hand out a handle again once its connection has gone: any
        // other connection of this object under it is over
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (it->first != id && it->second.ras == connection)
                it = m_connections.erase(it);
            else
                ++it;
        }
        m_connections[id].ras = connection;
    }
    *handle = id;
    return RasError::Success;
}

bool WinRas::deliver(RasHandle handle, void* rasConnection, quint16 state, quint32 error)
{
    const QString reason = error != 0 ? errorText(error) : QString();
    RasNotifier notifier;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_connections.find(handle);
        if (it == m_connections.end() || it->second.hungUp)
            return false;
        Connection& c = it->second;
        if (!c.ras)
            c.ras = rasConnection;
        if (c.failed || c.dropped)
            return false;
        c.state = state;
        c.error = error;
        if (error != 0) {
            c.failed = !c.up;
            c.dropped = c.up;
            c.reason = reason;
        } else if (state == RasState::Connected) {
            c.up = true;
        }
        notifier = c.notifier;
    }
    if (notifier)
        notifier(handle, state, error);
    return true;
}

void WinRas::forget(RasHandle handle)
{
    std::lock_guard lock(m_mutex);
    m_connections.erase(handle);
}

quint32 WinRas::hangUp(RasHandle handle, QString* why)
{
    HRASCONN connection = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_connections.find(handle);
        if (it == m_connections.end())
            return rasNoConnection(handle, why);
        Connection& c = it->second;
        if (c.hungUp)
            return RasError::Success;
        c.hungUp = true;
        c.notifier = nullptr;
        connection = rasHandle(c.ras);
    }
    const DWORD rc = connection ? RasHangUpW(connection) : DWORD(ERROR_INVALID_HANDLE);
    // a notification already on its way is delivered before this returns
    stopListening(handle);
    if (rc == ERROR_INVALID_HANDLE || rc == ERROR_INVALID_PORT_HANDLE) {
        forget(handle); // RAS had let go of it already
        return RasError::Success;
    }
    return rc == ERROR_SUCCESS ? RasError::Success : rasCallFailed(rc, why);
}

quint32 WinRas::refresh(RasHandle handle, Connection* snapshot, QString* why)
{
    Connection c;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_connections.find(handle);
        if (it == m_connections.end())
            return rasNoConnection(handle, why);
        c = it->second;
    }
    c.notifier = nullptr;
    // a failed dial and a dropped link keep what they were until the hang-up
    if ((c.failed || c.dropped) && !c.hungUp) {
        *snapshot = c;
        return RasError::Success;
    }
    RASCONNSTATUSW status{};
    status.dwSize = sizeof status;
    const DWORD rc =
        c.ras ? RasGetConnectStatusW(rasHandle(c.ras), &status) : DWORD(ERROR_INVALID_HANDLE);
    const bool gone = rc == ERROR_INVALID_HANDLE || rc == ERROR_INVALID_PORT_HANDLE;
    if (rc != ERROR_SUCCESS && !gone)
        return rasCallFailed(rc, why);
    const QString reason =
        rc == ERROR_SUCCESS && status.dwError != 0 ? errorText(status.dwError) : QString();

    std::lock_guard lock(m_mutex);
    const auto it = m_connections.find(handle);
    if (it == m_connections.end())
        return rasNoConnection(handle, why);
    Connection& live = it->second;
    if (live.hungUp) {
        if (gone) {
            m_connections.erase(it);
            return rasNoConnection(handle, why);
        }
        live.state = quint16(status.rasconnstate);
        live.error = status.dwError;
    } else if (gone || status.rasconnstate == RASCS_Disconnected) {
        // the link went down, or RAS let go of it, without a hang-up from here
        live.dropped = true;
        live.state = RasState::Disconnected;
        live.error = !gone && status.dwError != 0 ? status.dwError
                     : live.error != 0            ? live.error
                                                  : RasError::NoConnection;
    } else if (status.dwError != 0 && !live.up) {
        live.failed = true;
        live.state = quint16(status.rasconnstate);
        live.error = status.dwError;
        live.reason = reason;
    } else {
        live.state = quint16(status.rasconnstate);
        live.error = status.dwError;
        live.up = live.up || status.rasconnstate == RASCS_Connected;
    }
    *snapshot = live;
    snapshot->notifier = nullptr;
    return RasError::Success;
}

quint32 WinRas::connectionStatus(RasHandle handle, RasConnectionStatus* status, QString* why)
{
    Connection c;
    if (const quint32 rc = refresh(handle, &c, why))
        return rc;
    if (status)
        *status = {c.state, c.error, c.failed ? c.reason : QString()};
    return RasError::Success;
}

quint32 WinRas::projection(RasHandle handle, RasProjection* projection, QString* why)
{
    Connection c;
    if (const quint32 rc = refresh(handle, &c, why))
        return rc;
    if (c.dropped || c.hungUp)
        return rasFailure(RasError::NoConnection, QStringLiteral("the link is down"), why);
    if (c.failed || !c.up)
        return rasFailure(RasError::ProjectionNotComplete, QStringLiteral("the link is not up yet"),
                          why);
    RASPPPIPW ip{};
    ip.dwSize = sizeof ip;
    DWORD bytes = sizeof ip;
    const DWORD rc = RasGetProjectionInfoW(rasHandle(c.ras), RASP_PppIp, &ip, &bytes);
    if (rc == ERROR_INVALID_HANDLE || rc == ERROR_INVALID_PORT_HANDLE)
        return rasFailure(RasError::NoConnection, QStringLiteral("the link is down"), why);
    if (rc != ERROR_SUCCESS)
        return rasCallFailed(rc, why);
    if (ip.dwError != 0) // the IP part of the link was not agreed
        return rasCallFailed(ip.dwError, why);
    if (projection)
        *projection = {fromField(ip.szIpAddress), fromField(ip.szServerIpAddress)};
    return RasError::Success;
}

quint32 WinRas::statistics(RasHandle handle, RasStatistics* statistics, QString* why)
{
    Connection c;
    if (const quint32 rc = refresh(handle, &c, why))
        return rc;
    RAS_STATS stats{};
    stats.dwSize = sizeof stats;
    const DWORD rc =
        c.ras ? RasGetConnectionStatistics(rasHandle(c.ras), &stats) : DWORD(ERROR_INVALID_HANDLE);
    RasStatistics counters = c.counters;
    if (rc == ERROR_SUCCESS) {
        counters = {stats.dwBytesXmited, stats.dwBytesRcved, stats.dwConnectDuration};
        std::lock_guard lock(m_mutex);
        if (const auto it = m_connections.find(handle); it != m_connections.end())
            it->second.counters = counters;
    } else if (!c.dropped && !c.failed && c.up) {
        return rasCallFailed(rc, why);
    }
    // a link RAS no longer counts keeps the totals it had
    if (statistics)
        *statistics = counters;
    return RasError::Success;
}

quint32 WinRas::activeConnections(QList<RasActiveConnection>* connections, QString* why)
{
    // hung-up connections RAS has let go of are forgotten first, so a handle
    // RAS hands out again is not taken for one of them
    std::vector<RasHandle> hungUp;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [h, c] : m_connections) {
            if (c.hungUp)
                hungUp.push_back(h);
        }
    }
    for (const RasHandle h : hungUp) {
        Connection ignored;
        refresh(h, &ignored, nullptr);
    }
    std::vector<RASCONNW> listed;
    if (const DWORD rc = enumerateConnections(&listed))
        return rasCallFailed(rc, why);

    std::vector<RasHandle> order;
    {
        std::lock_guard lock(m_mutex);
        for (const RASCONNW& r : listed) {
            RasHandle handle = 0;
            bool hungUp = false;
            for (const auto& [h, c] : m_connections) {
                if (c.ras != r.hrasconn)
                    continue;
                if (c.hungUp)
                    hungUp = true;
                else
                    handle = h;
            }
            if (handle == 0 && hungUp)
                continue; // going away at our request
            if (handle == 0) {
                // dialled elsewhere: it gets a handle of ours from now on
                handle = dispatch().next++;
                Connection c;
                c.ras = r.hrasconn;
                const QString book = fromField(r.szPhonebook);
                const bool mine = !book.isEmpty() && !m_userPhonebook.isEmpty() &&
                                  book.compare(m_userPhonebook, Qt::CaseInsensitive) == 0;
                c.phonebook = !mine && ((r.dwFlags & RASCF_AllUsers) || book.isEmpty())
                                  ? RasPhonebook::AllUsers
                                  : RasPhonebook::CurrentUser;
                c.entryName = fromField(r.szEntryName);
                c.state = RasState::OpenPort;
                m_connections.emplace(handle, std::move(c));
            }
            m_connections[handle].deviceName = fromField(r.szDeviceName);
            order.push_back(handle);
        }
        // a dropped link of ours stays listed until it is hung up, even when RAS has let go
        for (const auto& [h, c] : m_connections) {
            if (c.dropped && !c.hungUp && std::find(order.begin(), order.end(), h) == order.end())
                order.push_back(h);
        }
    }

    QList<RasActiveConnection> active;
    for (const RasHandle handle : order) {
        Connection c;
        if (refresh(handle, &c, nullptr) != RasError::Success || c.failed || c.hungUp)
            continue;
        active.append({handle, c.entryName, c.phonebook, c.deviceName});
    }
    if (connections)
        *connections = active;
    return RasError::Success;
}

} // namespace pxn
