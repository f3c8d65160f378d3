#pragma once

#include "dial-protocol/DialProtocol.h"

#include <QByteArrayView>
#include <netinet/in.h>
#include <optional>

namespace pxn::dial {

// Checks of the values a caller sends, on their exact bytes: what passes is
// written to a file, a command or the kernel as it is.

// UTF-8 without NUL or any other control character (C0, DEL).
bool isCleanText(QByteArrayView value);
// The key of the first field whose value is not clean text; empty when all are.
QByteArray uncleanField(const Message& message);
// An IPv4 address only in the form inet_ntop writes it ("192.0.2.1", no zeros in front).
std::optional<in_addr> canonicalIpv4(QByteArrayView text);
// An IPv4 or IPv6 address exactly in its canonical form.
bool isCanonicalAddress(QByteArrayView text);
// A name the kernel takes for an interface: 1 to 15 bytes, no '/', ':' or white space.
bool isInterfaceName(QByteArrayView name);
// The prefix length of a contiguous mask in network byte order; -1 for any other.
int prefixLength(quint32 mask);

} // namespace pxn::dial
