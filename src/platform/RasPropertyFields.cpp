/*
 * Converts entry properties to key and value pairs and back, driven by tables that both directions
 * read. fields() writes every property in the tables, and apply() takes one pair at a time and
 * finds the property by its key. Enums travel as names, texts percent-encoded and flags as "1" or
 * "0". Because the same row serves writing and reading, a pair made by fields() is understood by
 * apply() as long as the tables cover the property and its value.
 */
#include "platform/RasPropertyFields.h"

#include <QUrl>
#include <array>

namespace pxn::RasPropertyFields {

namespace {

// N must equal the number of rows: too small does not compile, while too large leaves trailing
// rows with a null name.
template <typename Enum, std::size_t N>
using NameTable = std::array<std::pair<Enum, const char*>, N>;

constexpr NameTable<RasEntryType, 5> kTypes{{{RasEntryType::Phone, "phone"},
                                             {RasEntryType::Vpn, "vpn"},
                                             {RasEntryType::Direct, "direct"},
                                             {RasEntryType::Internet, "internet"},
                                             {RasEntryType::Broadband, "broadband"}}};
constexpr NameTable<RasVpnStrategy, 5> kStrategies{{{RasVpnStrategy::Default, "default"},
                                                    {RasVpnStrategy::PptpOnly, "pptp-only"},
                                                    {RasVpnStrategy::PptpFirst, "pptp-first"},
                                                    {RasVpnStrategy::L2tpOnly, "l2tp-only"},
                                                    {RasVpnStrategy::L2tpFirst, "l2tp-first"}}};
constexpr NameTable<RasEncryption, 4> kEncryptions{
    {{RasEncryption::None, "none"},
     {RasEncryption::Required, "required"},
     {RasEncryption::StrongestRequired, "strongest-required"},
     {RasEncryption::Optional, "optional"}}};

// A value missing from the table gives an empty name, which valueOf() then refuses on the way
// back, so a new enumerator needs a row in its table.
template <typename Enum, std::size_t N>
QByteArray nameOf(const NameTable<Enum, N>& table, Enum value)
{
    for (const auto& [v, name] : table) {
        if (v == value)
            return QByteArray(name);
    }
    return {};
}

// The match is exact, including case: "vpn" is found, "VPN" is not. When nothing matches, *value
// keeps what it had.
template <typename Enum, std::size_t N>
bool valueOf(const NameTable<Enum, N>& table, const QByteArray& name, Enum* value)
{
    for (const auto& [v, n] : table) {
        if (name == n) {
            *value = v;
            return true;
        }
    }
    return false;
}

using Flag = bool RasEntryProperties::*;
// Pointers to members let one loop handle all the flags. A flag added to RasEntryProperties but
// not here would be lost on a round trip without any error; the same holds for the texts in
// kTexts.
const std::array<std::pair<const char*, Flag>, 14> kFlags{{
    {"require-data-encryption", &RasEntryProperties::requireDataEncryption},
    {"ip-header-compression", &RasEntryProperties::ipHeaderCompression},
    {"software-compression", &RasEntryProperties::softwareCompression},
    {"require-encrypted-password", &RasEntryProperties::requireEncryptedPassword},
    {"require-pap", &RasEntryProperties::requirePap},
    {"require-chap", &RasEntryProperties::requireChap},
    {"require-mschap", &RasEntryProperties::requireMsChap},
    {"require-mschap-v2", &RasEntryProperties::requireMsChap2},
    {"remote-default-gateway", &RasEntryProperties::remoteDefaultGateway},
    {"tcp-ip", &RasEntryProperties::tcpIp},
    {"promote-alternates", &RasEntryProperties::promoteAlternates},
    {"custom-security", &RasEntryProperties::customSecurity},
    {"preview-user-password", &RasEntryProperties::previewUserPassword},
    {"preview-phone-number", &RasEntryProperties::previewPhoneNumber},
}};

using Text = QString RasEntryProperties::*;
const std::array<std::pair<const char*, Text>, 3> kTexts{{
    {"local-phone-number", &RasEntryProperties::localPhoneNumber},
    {"device-type", &RasEntryProperties::deviceType},
    {"device-name", &RasEntryProperties::deviceName},
}};

} // namespace

QList<std::pair<QByteArray, QByteArray>> fields(const RasEntryProperties& p)
{
    using Field = std::pair<QByteArray, QByteArray>;
    // The order is fixed: three enums, three texts, then fourteen flags, 20 pairs in all. Default
    // values are written too.
    QList<Field> fields{Field("type", nameOf(kTypes, p.type)),
                        Field("vpn-strategy", nameOf(kStrategies, p.vpnStrategy)),
                        Field("encryption", nameOf(kEncryptions, p.encryption))};
    // Encoding leaves no spaces, line breaks or quotes in a text: "WAN Miniport (PPTP)" becomes
    // "WAN%20Miniport%20%28PPTP%29".
    for (const auto& [key, member] : kTexts)
        fields.append(Field(key, QUrl::toPercentEncoding(p.*member)));
    for (const auto& [key, member] : kFlags)
        fields.append(Field(key, p.*member ? "1" : "0"));
    return fields;
}

// Keys not passed in leave their properties alone, so the caller's starting values matter. If a
// key comes twice, the later accepted value wins.
bool apply(RasEntryProperties& p, const QByteArray& key, const QByteArray& value)
{
    if (key == "type")
        return valueOf(kTypes, value, &p.type);
    if (key == "vpn-strategy")
        return valueOf(kStrategies, value, &p.vpnStrategy);
    if (key == "encryption")
        return valueOf(kEncryptions, value, &p.encryption);
    for (const auto& [name, member] : kTexts) {
        if (key == name) {
            // Reverses the encoding in fields(): escapes become bytes first, then the bytes are
            // read as UTF-8, so characters spread over several escapes come out whole. An empty
            // value clears the text.
            p.*member = QString::fromUtf8(QByteArray::fromPercentEncoding(value));
            return true;
        }
    }
    for (const auto& [name, member] : kFlags) {
        if (key == name) {
            // The comparison runs before the assignment. A value such as "yes" therefore sets the
            // flag to false and returns false, whereas a refused enum name changes nothing.
            p.*member = value == "1";
            return value == "0" || value == "1";
        }
    }
    return false;
}

} // namespace pxn::RasPropertyFields
