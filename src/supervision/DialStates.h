#pragma once

#include "shell/Language.h"

#include <QtGlobal>

namespace pxn {

// How every supervision handler reads the 16-bit connection state.
enum class DialProgress
{
    Connected, // 8192
    Failed,    // 602 to 1000: the state is the dial's error code
    Dialling   // anything else: 601, the dial states, 8193, above 1000
};
DialProgress classifyConnectState(quint16 state);

// The codes explained as a system fault (reopen the client, restart the computer).
bool isSystemFault(quint32 code);

// The status-line explanation of a failed dial's error code.
MessageText dialErrorText(quint32 code);

// Prefix, code, one blank and the explanation: "错误：691 用户名和密码无法验证",
// "Error:691 Username or password cannot be verified".
QString dialErrorStatus(quint32 code, const Texts& texts);

} // namespace pxn
