#pragma once

#include <QString>

namespace pxn {

struct AppContext;
struct MainControls;

// Tells the user in the status line that latency cannot be measured without ICMP permission and
// how to allow it; the system's own reason goes to the line's tool tip.
void showEchoRefused(const AppContext& context, MainControls& window, const QString& reason);

} // namespace pxn
