/*
 * Collects an entry's properties and credentials in public fields and writes them to the phonebook
 * through Ras. The caller fills the fields, then PutAllEntryProps writes the properties and
 * PutDialProps the credentials. Fields keep their values between calls, so PPPDefault should come
 * before filling in a different entry.
 */
#include "vpn/TMagRasEdt.h"

#include "shell/LogCategories.h"

namespace pxn {

TMagRasEdt::TMagRasEdt(Ras& ras) : m_ras(ras)
{
    PPPDefault();
}

// PBLocation and the last error are not reset.
void TMagRasEdt::PPPDefault()
{
    PType = typePhone;
    LocalPhoneNumber.clear();
    DeviceType.clear();
    DeviceName.clear();
    VpnStrategy = vpnDefault;
    EncryptionType = encryptOptional;
    bRequireDataEncryption = false;
    bHeaderCompression = true;
    bSoftwareCompression = false;
    bRequireEncryptedPassword = false;
    bRequirePAP = false;
    bRequireCHAP = false;
    bRequireMsCHAP = false;
    bRequireMsCHAP2 = false;
    bRemoteDefaultGateway = true;
    bNetTCPIP = true;
    bPromoteAlternates = false;
    bCustom = false;
    bPreviewUserPw = false;
    bPreviewPhoneNumber = false;
    UserName.clear();
    Password.clear();
}

// A property added to the class has to be copied here and reset in PPPDefault, or it never reaches
// the entry or leaks into the next one.
RasEntryProperties TMagRasEdt::entryProperties() const
{
    RasEntryProperties p;
    p.type = PType;
    p.localPhoneNumber = LocalPhoneNumber;
    p.deviceType = DeviceType;
    p.deviceName = DeviceName;
    p.vpnStrategy = VpnStrategy;
    p.encryption = EncryptionType;
    p.requireDataEncryption = bRequireDataEncryption;
    p.ipHeaderCompression = bHeaderCompression;
    p.softwareCompression = bSoftwareCompression;
    p.requireEncryptedPassword = bRequireEncryptedPassword;
    p.requirePap = bRequirePAP;
    p.requireChap = bRequireCHAP;
    p.requireMsChap = bRequireMsCHAP;
    p.requireMsChap2 = bRequireMsCHAP2;
    p.remoteDefaultGateway = bRemoteDefaultGateway;
    p.tcpIp = bNetTCPIP;
    p.promoteAlternates = bPromoteAlternates;
    p.customSecurity = bCustom;
    p.previewUserPassword = bPreviewUserPw;
    p.previewPhoneNumber = bPreviewPhoneNumber;
    return p;
}

quint32 TMagRasEdt::PutAllEntryProps(const QString& entryName)
{
    QString why;
    const quint32 code = m_ras.setEntryProperties(PBLocation, entryName, entryProperties(), &why);
    // Ras's own text is kept as it is, so it may be empty after a failure; the returned code is
    // the test.
    m_lastError = code == 0 ? QString() : why;
    if (code != 0)
        qCInfo(lcPlatform) << "writing entry" << entryName << "failed:" << code << why;
    return code;
}

quint32 TMagRasEdt::PutDialProps(const QString& entryName)
{
    QString why;
    // The third member is the domain, which this component always leaves empty.
    const quint32 code =
        m_ras.setCredentials(PBLocation, entryName, {UserName, Password, {}}, &why);
    m_lastError = code == 0 ? QString() : why;
    if (code != 0)
        qCInfo(lcPlatform) << "writing the credentials of" << entryName << "failed:" << code << why;
    return code;
}

} // namespace pxn
