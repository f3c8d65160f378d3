#pragma once

namespace pxn {

// What the L2TP preparation reports to the connect: ready, or the RAS
// settings cannot be opened, in which case the attempt dials PPTP.
enum class L2tpReadiness
{
    Ready,
    SettingsNotAccessible
};

} // namespace pxn
