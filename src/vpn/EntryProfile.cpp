/*
 * Fills the protocol and security parts of a dial entry. applyVpnDevice must run first, since
 * applyEntryEncryption recognises PPTP by the device name stored there.
 */
#include "vpn/EntryProfile.h"

#include "vpn/TMagRasEdt.h"

namespace pxn {

QString vpnDeviceName(VpnProtocol protocol, const Texts& texts)
{
    if (protocol == VpnProtocol::L2tp)
        return texts(QStringLiteral("WAN 微型端口 (L2TP)"), QStringLiteral("WAN Miniport (L2TP)"));
    return texts(QStringLiteral("WAN 微型端口 (PPTP)"), QStringLiteral("WAN Miniport (PPTP)"));
}

void applyVpnDevice(TMagRasEdt& edt, VpnProtocol protocol, const Texts& texts)
{
    edt.DeviceName = vpnDeviceName(protocol, texts);
    // The strategy names one protocol only, so the dial does not fall back to the other.
    edt.VpnStrategy = protocol == VpnProtocol::L2tp ? vpnL2tpOnly : vpnPptpOnly;
}

void applyEntryEncryption(TMagRasEdt& edt, bool strongEncryptionChecked, const Texts& texts)
{
    // The comparison is on the exact text, so texts must be in the language used for
    // applyVpnDevice. A ticked box on an L2TP device gives false.
    const bool strong =
        strongEncryptionChecked && edt.DeviceName == vpnDeviceName(VpnProtocol::Pptp, texts);
    edt.bRequireDataEncryption = true;
    edt.bHeaderCompression = true;
    edt.bRequireEncryptedPassword = true;
    edt.bRequireMsCHAP2 = true;
    edt.bPromoteAlternates = false;
    if (strong) {
        // MS-CHAP v2 only: the older methods stay as PPPDefault left them
        edt.EncryptionType = encrypt128bit;
    } else {
        // Encryption is negotiable here, and the older sign-in methods are admitted beside MS-CHAP
        // v2.
        edt.EncryptionType = encryptOptional;
        edt.bRequirePAP = true;
        edt.bRequireCHAP = true;
        edt.bRequireMsCHAP = true;
    }
    edt.bSoftwareCompression = true;
    edt.bCustom = true;
    edt.PType = typeVNP;
}

} // namespace pxn
