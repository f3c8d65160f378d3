#pragma once

#include "app/ControlProtocol.h"

#include <QString>

namespace pxn {

// Exit codes of the command line's requests to the running client.
enum ControlExit
{
    kControlDone = 0,
    kControlRefused = 1,
    kControlNoClient = 2,
};

// Sends the request to the client listening on socketPath and prints its
// answer: JSON lines with json, else readable text. Returns a ControlExit.
// Without a client, or with one that does not take the request, it returns
// within a few seconds; an accepted action is waited for until it ends.
int runControlCommand(const QString& socketPath, const control::Request& request, bool json);

} // namespace pxn
