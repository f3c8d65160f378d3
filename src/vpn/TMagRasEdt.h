#pragma once

#include "platform/Ras.h"

#include <QString>

namespace pxn {

// Value names the connect code uses for the entry properties.
inline constexpr RasVpnStrategy vpnDefault = RasVpnStrategy::Default;
inline constexpr RasVpnStrategy vpnPptpOnly = RasVpnStrategy::PptpOnly;
inline constexpr RasVpnStrategy vpnL2tpOnly = RasVpnStrategy::L2tpOnly;
inline constexpr RasEncryption encryptNone = RasEncryption::None;
inline constexpr RasEncryption encryptRequire = RasEncryption::Required;
inline constexpr RasEncryption encrypt128bit = RasEncryption::StrongestRequired;
inline constexpr RasEncryption encryptOptional = RasEncryption::Optional;
inline constexpr RasEntryType typePhone = RasEntryType::Phone;
inline constexpr RasEntryType typeVNP = RasEntryType::Vpn;

// The phonebook entry component: a set of entry properties and credentials
// that the caller fills in and then writes under an entry name.
class TMagRasEdt
{
public:
    explicit TMagRasEdt(Ras& ras);

    RasPhonebook PBLocation = RasPhonebook::CurrentUser;

    RasEntryType PType = typePhone;
    QString LocalPhoneNumber;
    QString DeviceType;
    QString DeviceName;
    RasVpnStrategy VpnStrategy = vpnDefault;
    RasEncryption EncryptionType = encryptOptional;
    bool bRequireDataEncryption = false;
    bool bHeaderCompression = true;
    bool bSoftwareCompression = false;
    bool bRequireEncryptedPassword = false;
    bool bRequirePAP = false;
    bool bRequireCHAP = false;
    bool bRequireMsCHAP = false;
    bool bRequireMsCHAP2 = false;
    bool bRemoteDefaultGateway = true;
    bool bNetTCPIP = true;
    bool bPromoteAlternates = false;
    bool bCustom = false;
    bool bPreviewUserPw = false;
    bool bPreviewPhoneNumber = false;

    QString UserName;
    QString Password;

    // Back to a plain dial-up entry: every flag off but TCP/IP, IP header
    // compression and the remote default gateway; optional encryption; the
    // default VPN strategy; no address, device or credentials.
    void PPPDefault();

    // Creates or replaces the entry with all the properties above.
    quint32 PutAllEntryProps(const QString& entryName);
    // Stores UserName and Password as the entry's credentials.
    quint32 PutDialProps(const QString& entryName);

    RasEntryProperties entryProperties() const;
    // Why the last call failed; empty after a success.
    QString LastError() const { return m_lastError; }

private:
    Ras& m_ras;
    QString m_lastError;
};

} // namespace pxn
