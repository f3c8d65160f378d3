#pragma once

#include "shell/Language.h"

namespace pxn {

class TMagRasEdt;

enum class VpnProtocol
{
    Pptp,
    L2tp
};

// The VPN device of a protocol as the system names it in the client's
// language: English, the Traditional mapping, else Simplified.
QString vpnDeviceName(VpnProtocol protocol, const Texts& texts);

// Device name and VPN strategy of the protocol.
void applyVpnDevice(TMagRasEdt& edt, VpnProtocol protocol, const Texts& texts);

// The encryption and authentication of the entry. The 128-bit column applies
// only when it was asked for and the device is the PPTP device of the current
// language, so it never reaches an L2TP entry. Both end with software
// compression, custom security and the VPN entry type.
void applyEntryEncryption(TMagRasEdt& edt, bool strongEncryptionChecked, const Texts& texts);

} // namespace pxn
