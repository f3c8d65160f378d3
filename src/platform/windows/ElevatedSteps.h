#pragma once

// The steps the elevated helper (pxn-elevated.exe) does for the client, shared
// by the helper and the client's side of it. Plain C++ and Win32, no Qt: the
// helper runs as an administrator and links nothing it does not need.
//
// The helper does one fixed step per run, named by one verb and nothing else:
// no key, value, path, service or command travels on its command line. What a
// step touches is fixed here.

#include <optional>
#include <string>

namespace pxn::elevated {

enum class Step
{
    // HKLM\SYSTEM\CurrentControlSet\Services\RasMan\Parameters\ProhibitIpSec := 1
    // (a DWORD), the key created when missing: L2TP then dials without an IPsec policy.
    L2tpMark,
    // Ends the first service host whose command line holds "-k netsvc" and
    // starts the L2TP services in their order, each twice a second apart.
    L2tpRestart,
    // Creates HKLM\SOFTWARE\pxnvpnclient and lets the users of the computer read
    // and set its values (not create subkeys), so the client keeps its line
    // selection there without asking for an administrator each time.
    SettingsKey,
};

// The verb on the command line for each step.
const wchar_t* verbOf(Step step);

// The one step a command line asks for: exactly one argument after the
// program, equal (case and all) to one of the verbs. Anything else: nullopt.
std::optional<Step> parseArguments(int argc, const wchar_t* const* argv);

// How the helper ends: a Win32 error code, ERROR_SUCCESS when the step was
// done. A command line it refuses ends with ERROR_INVALID_PARAMETER; a restart
// that found no service host to end ends with ERROR_NOT_FOUND (nothing else
// was done, as when the client does it itself).

// What the steps touch, relative to HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kRasManParameters[] =
    L"SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";
inline constexpr wchar_t kProhibitIpSec[] = L"ProhibitIpSec";
inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\pxnvpnclient";
// The service host the L2TP restart ends, and the services it starts, in order.
inline constexpr wchar_t kServiceHostName[] = L"svchost.exe";
inline constexpr wchar_t kServiceHostFragment[] = L"-k netsvc";
inline constexpr const wchar_t* kL2tpServices[] = {L"AudioSrv", L"CryptSvc",          L"RasMan",
                                                   L"Dhcp",     L"lanmanworkstation", L"netman"};
inline constexpr unsigned kServiceStartWaitMs = 1000;

// The helper's file name, beside the client's program.
inline constexpr wchar_t kHelperFileName[] = L"pxn-elevated.exe";

} // namespace pxn::elevated
