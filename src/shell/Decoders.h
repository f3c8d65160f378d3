#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace pxn {

// Segment lengths shared with the back end.
struct DecoderSettings
{
    std::array<int, 3> shuffledSegments{};
    std::array<int, 4> layeredSegments{};
    int layeredPrefix = 0;
};

// Byte-wise decoders of scrambled server fields: each decoded byte becomes one
// character of that code (U+0000 to U+00FF). They never fail; characters
// outside the Base64 alphabet decode as zero bits.
QString DecodeBase64(const QString& text);
QString DecodeShuffled(const QString& text, const DecoderSettings& settings);
QString DecodeLayered(const QString& text, const DecoderSettings& settings);

// The inverse encoders, for the back-end simulator and tests. Their input is a
// byte string held one character per byte (use fromBytes for other text).
QString EncodeBase64(const QString& bytes);
QString EncodeShuffled(const QString& bytes, const DecoderSettings& settings);
QString EncodeLayered(const QString& bytes, const DecoderSettings& settings);

// One character per byte and back.
QString fromBytes(const QByteArray& bytes);
QByteArray toBytes(const QString& text);

} // namespace pxn
