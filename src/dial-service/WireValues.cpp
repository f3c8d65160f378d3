/*
 * Checks values from the wire without changing them. Text and addresses are decoded and encoded
 * again, and pass only when the same bytes come back, so an address has just one accepted
 * spelling. Interface names are checked byte by byte, and masks by their bits.
 */
#include "dial-service/WireValues.h"

#include <QString>
#include <arpa/inet.h>
#include <bit>

namespace pxn::dial {

bool isCleanText(QByteArrayView value)
{
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    // invalid sequences would come back as replacement characters
    return QString::fromUtf8(value).toUtf8() == value;
}

QByteArray uncleanField(const Message& message)
{
    for (const auto& [key, value] : message.fields) {
        if (!isCleanText(value))
            return key;
    }
    return {};
}

std::optional<in_addr> canonicalIpv4(QByteArrayView text)
{
    if (text.isEmpty() || text.size() >= INET_ADDRSTRLEN)
        return std::nullopt;
    char bytes[INET_ADDRSTRLEN] = {};
    std::copy(text.begin(), text.end(), bytes);
    in_addr a{};
    if (text.contains('\0') || ::inet_pton(AF_INET, bytes, &a) != 1)
        return std::nullopt;
    char back[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, back, sizeof back);
    if (QByteArrayView(back) != text)
        return std::nullopt;
    return a;
}

bool isCanonicalAddress(QByteArrayView text)
{
    if (canonicalIpv4(text))
        return true;
    if (text.isEmpty() || text.size() >= INET6_ADDRSTRLEN || text.contains('\0'))
        return false;
    char bytes[INET6_ADDRSTRLEN] = {};
    std::copy(text.begin(), text.end(), bytes);
    in6_addr a{};
    if (::inet_pton(AF_INET6, bytes, &a) != 1)
        return false;
    char back[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &a, back, sizeof back);
    // inet_pton takes several spellings of one IPv6 address: "2001:DB8::1" parses, comes back as
    // "2001:db8::1" and is refused.
    return QByteArrayView(back) == text;
}

bool isInterfaceName(QByteArrayView name)
{
    // The kernel's limit is 16 bytes with the closing NUL, hence 15. "." and ".." cannot be names
    // because each interface is also a directory in sysfs.
    if (name.isEmpty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '/' || c == ':')
            return false;
    }
    return true;
}

int prefixLength(quint32 mask)
{
    const quint32 host = ntohl(mask);
    const int ones = std::countl_one(host);
    // contiguous: the ones are all at the top
    return ones == 32 || (host << ones) == 0 ? ones : -1;
}

} // namespace pxn::dial
