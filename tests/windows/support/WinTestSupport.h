#pragma once

#include <QString>
#include <QtGlobal>

namespace pxn::test {

// Started with this as its only argument, a Windows test program sleeps for
// kSleepingChildMs and ends: a process of known name and command line.
inline constexpr char kSleepingChildArgument[] = "--pxn-sleeping-child";
inline constexpr unsigned long kSleepingChildMs = 60000;

// A registry path of this process's own, under which a test may write and
// which it deletes again: "Software\PxnTests\<pid>-<n>".
QString scratchRegistryPath();
// Deletes the key and everything below it in HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE, and the scratch folder above it once that is empty.
void deleteScratchKey(bool localMachine, const QString& path);

// A dotted IPv4 address as the IP Helper's tables hold it (network order).
quint32 ipv4Address(const char* dotted);

} // namespace pxn::test
