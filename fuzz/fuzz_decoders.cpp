// The decoders never fail on any input, and encoding then decoding gives the
// bytes back.
#include "shell/Decoders.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    pxn::DecoderSettings settings;
    for (int i = 0; i < 3; ++i)
        settings.shuffledSegments[std::size_t(i)] = 1 + data[i] % 40;
    for (int i = 0; i < 4; ++i)
        settings.layeredSegments[std::size_t(i)] = 1 + data[3 + i] % 40;
    settings.layeredPrefix = data[7] % 8;
    const bool asBytes = data[8] & 1;
    const QByteArray rest(reinterpret_cast<const char*>(data + 9), qsizetype(size - 9));

    // arbitrary text, UTF-16 included, must decode without failing
    const QString text = asBytes ? pxn::fromBytes(rest) : QString::fromUtf8(rest);
    (void)pxn::DecodeBase64(text);
    (void)pxn::DecodeShuffled(text, settings);
    (void)pxn::DecodeLayered(text, settings);

    const QString bytes = pxn::fromBytes(rest.left(200));
    if (pxn::DecodeShuffled(pxn::EncodeShuffled(bytes, settings), settings) != bytes)
        std::abort();
    if (pxn::DecodeLayered(pxn::EncodeLayered(bytes, settings), settings) != bytes)
        std::abort();
    return 0;
}
