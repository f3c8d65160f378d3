#pragma once

#include "shell/Language.h"
#include "vpn/ConnectionPhase.h"

#include <QtGlobal>

namespace pxn {

// The codes explained as a system fault (reopen the client, restart the computer).
bool isSystemFault(quint32 code);

// The status-line explanation of a failed dial's error code.
MessageText dialErrorText(quint32 code);

// Prefix, code, one blank and the explanation: "错误：691 用户名和密码无法验证",
// "Error:691 Username or password cannot be verified".
QString dialErrorStatus(quint32 code, const Texts& texts);

} // namespace pxn
