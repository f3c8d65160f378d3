#pragma once

#include "platform/Registry.h"

#include <QString>

namespace pxn::test {

constexpr auto kUser = RegistryHive::CurrentUser;
constexpr auto kMachine = RegistryHive::LocalMachine;

// Text from a UTF-16 literal, for keys and values in any script.
inline QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace pxn::test
