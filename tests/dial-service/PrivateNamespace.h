#pragma once

#include <QString>

namespace pxn::test {

// Empty when the test process runs in its own network and mount namespace;
// else why it does not (the tests skip).
extern QString privateNamespaceError;

// The group whose members may dial in the tests, and two users: members, and one
// outside it.
inline constexpr const char* kGroupLine = "pxndial:x:64000:";
inline constexpr const char* kGroupName = "pxndial";
inline constexpr int kGroupId = 64000;
inline constexpr int kFirstMember = 64001;
inline constexpr int kSecondMember = 64002;
inline constexpr int kOutsider = 64003;
inline constexpr const char* kResolverFile = "nameserver 192.0.2.53\n";

} // namespace pxn::test
