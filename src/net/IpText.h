#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace pxn {

// Dotted IPv4 text to an address in network byte order (the first number in
// the lowest byte). Each of the four pieces contributes its low 8 bits; a
// piece that is not a whole number makes the value 0 at its step, so a text
// with fewer than four numbers gives 0.
quint32 TextToIp(const QString& text);

// Strictly four decimal numbers 0 to 255 joined by "."; nullopt for anything
// else, where TextToIp would quietly give 0.0.0.0 or a part of the address.
std::optional<quint32> parseDottedIpv4(const QString& text);

// The address as four groups right-aligned in three characters, lowest byte
// first, joined by ".".
QString IpToText(quint32 address);

// Plain dotted text, as the adapters list addresses.
QString dottedText(quint32 address);

} // namespace pxn
