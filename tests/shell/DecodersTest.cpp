#include "shell/Decoders.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace pxn;

namespace {

const DecoderSettings kSettings{{5, 7, 3}, {4, 6, 5, 3}, 3};

TEST(DecodeBase64, FollowsTheStandardAlphabet)
{
    struct Case
    {
        const char* in;
        QByteArray out;
    };
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},   // one '=' dropped, 3 characters left: two bytes
        {"TQ==", "M"},    // two '=' dropped, 2 characters left: one byte
        {"TWE", "Ma"},    // missing padding decodes the same
        {"TWFuT", "Man"}, // a lone last character is ignored
        {"/w==", "\xff"},
        {"gICA", "\x80\x80\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeBase64(QString::fromLatin1(c.in)), fromBytes(c.out)) << c.in;
}

TEST(DecodeBase64, BytesAboveAsciiBecomeSingleLatin1Characters)
{
    const QString decoded = DecodeBase64(QStringLiteral("5Lit")); // UTF-8 bytes of 中
    ASSERT_EQ(decoded.size(), 3);
    EXPECT_EQ(decoded.at(0).unicode(), 0xE4);
    EXPECT_EQ(decoded.at(1).unicode(), 0xB8);
    EXPECT_EQ(decoded.at(2).unicode(), 0xAD);
}

TEST(DecodeBase64, ToleratesCharactersOutsideTheAlphabet)
{
    EXPECT_EQ(DecodeBase64(QStringLiteral("中文!!")).size(), 3);
}

QString randomBytes(int length)
{
    QByteArray b(length, '\0');
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return fromBytes(b);
}

TEST(Decoders, RoundTripThroughTheEncoders)
{
    const QString fixed[] = {QString(), QStringLiteral("a"), QStringLiteral("10.8.0.1"),
                             QStringLiteral("vpn-user-0042"), QStringLiteral("p@ss word")};
    for (const QString& plain : fixed) {
        EXPECT_EQ(DecodeShuffled(EncodeShuffled(plain, kSettings), kSettings), plain) << plain.toStdString();
        EXPECT_EQ(DecodeLayered(EncodeLayered(plain, kSettings), kSettings), plain) << plain.toStdString();
        EXPECT_EQ(DecodeBase64(DecodeBase64(EncodeBase64(EncodeBase64(plain)))), plain);
    }
    // every length up to a few segments, so short texts hit the partial-exchange cases
    for (int length = 0; length < 40; ++length) {
        const QString plain = randomBytes(length);
        ASSERT_EQ(DecodeShuffled(EncodeShuffled(plain, kSettings), kSettings), plain) << length;
        ASSERT_EQ(DecodeLayered(EncodeLayered(plain, kSettings), kSettings), plain) << length;
    }
}

TEST(Decoders, RoundTripWithLongSegments)
{
    // segments longer than the intermediate texts: the exchange moves what is there
    const DecoderSettings wide{{9, 30, 17}, {40, 33, 21, 50}, 7};
    for (int length = 0; length < 24; ++length) {
        const QString plain = randomBytes(length);
        ASSERT_EQ(DecodeShuffled(EncodeShuffled(plain, wide), wide), plain) << length;
        ASSERT_EQ(DecodeLayered(EncodeLayered(plain, wide), wide), plain) << length;
    }
}

TEST(Decoders, ShuffledExchangesSegmentsBeforeDecoding)
{
    // one pass by hand: the first two segments of length 5 are exchanged, then Base64 decoded
    const DecoderSettings single{{5, 1000, 1000}, {1, 1, 1, 1}, 0};
    const QString encoded = EncodeBase64(QStringLiteral("hello world"));        // aGVsbG8gd29ybGQ=
    const QString shuffled = encoded.mid(5, 5) + encoded.left(5) + encoded.mid(10);
    const QString afterFirst = DecodeBase64(encoded);
    // passes 2 and 3 (segment 1000) exchange nothing, so they only decode
    EXPECT_EQ(DecodeShuffled(shuffled, single), DecodeBase64(DecodeBase64(afterFirst)));
    EXPECT_EQ(DecodeShuffled(QString(), kSettings), QString());
}

// Worked out by hand from the written steps (python3: base64 per RFC 4648,
// segments exchanged per pass, the layered prefix dropped before the third
// exchange), independently of the encoders above, for the segment lengths of
// kSettings: shuffled 5, 7, 3; layered 4, 6, 5, 3 with 3 characters dropped.
TEST(Decoders, KnownAnswers)
{
    struct Case
    {
        const char* label;
        QString (*decode)(const QString&, const DecoderSettings&);
        const char* in;
        QByteArray out;
    };
    const Case cases[] = {
        // pass 1 (k=5): "Qk5IZ" + "E1ha2" + rest decodes to "BNHdMakdU9DTVRU9";
        // pass 2 (k=7): "dU9DTVR" + "BNHdMak" + "U9" decodes to "uOCMTA4wLjE=";
        // pass 3 (k=3): "MTA" + "uOC" + "4wLjE=" decodes to "10.8.0.1"
        {"shuffled address", &DecodeShuffled, "E1ha2Qk5IZRVOURUVlJVOQ==", "10.8.0.1"},
        {"shuffled host name", &DecodeShuffled, "GxSMGQ05XeRVMTVaRzVaMFkwZDRiRXh0Tld4a1FUMDk=",
         "vpn3.example.net"},
        {"shuffled, short middle texts", &DecodeShuffled, "1E9PVVDA5VU=", "a"},
        {"shuffled bytes above 127", &DecodeShuffled, "mc9PVRlJ3Tc=", "\xe9t\xe9"},
        {"layered user", &DecodeLayered,
         "VmxjMWQxSXlUbk5YYmtwV1lrZFNXRlp0ZUV0amJGSjBaVVYwVDJKR2NIaFZiWFF3VjBkS1NGVnFSbHBXVjJoSVZq"
         "SjRXbVZzVm5KYVIwWlhUV3N3TVZaVldrWlBWa0pTVUZRd1BRPT0=",
         "vpnuser07"},
        {"layered password", &DecodeLayered,
         "VmtaV1lWTXhVWGhXYmtwaFVtNUNXRlp0ZUV0amJGSjBaVWRHV0ZKc2NIcFdWM2hyVmpKS1IyTkliRlZpUmxVeFZt"
         "MXplRkl4WkhGVWJIQk9ZbTFvVVZadGNFZFRNVnBZVTJ0a1UySkdjRmhWYTFaR1RWRTlQUT09",
         "Pa55:w0rd!"},
        {"layered single character", &DecodeLayered,
         "Vm0xMFUxSXhWWGxVYTJSVVlrVmFXRlp0ZUV0amJGSjBZM3BXVjAxV2NIbFdWM1JMVlZaV1ZVMUVhejA9", "x"},
        // RFC 4648 test vectors, and the double decoding of a handed-out user name
        {"base64 foobar", [](const QString& t, const DecoderSettings&) { return DecodeBase64(t); },
         "Zm9vYmFy", "foobar"},
        {"base64 fooba", [](const QString& t, const DecoderSettings&) { return DecodeBase64(t); },
         "Zm9vYmE=", "fooba"},
        {"base64 foob", [](const QString& t, const DecoderSettings&) { return DecodeBase64(t); },
         "Zm9vYg==", "foob"},
        {"base64 twice", [](const QString& t, const DecoderSettings&) { return DecodeBase64(DecodeBase64(t)); },
         "ZG5CdWRYTmxjakEz", "vpnuser07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(QString::fromLatin1(c.in), kSettings), fromBytes(c.out)) << c.label;
}

} // namespace
