// The dial service's request parser takes any bytes from any local user: it
// never fails on them, and a message it accepts encodes to one it reads back
// the same.
#include "dial-service/DialProtocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pxn::dial::FrameReader reader;
    reader.append(reinterpret_cast<const char*>(data), qsizetype(size));
    // the bytes as one frame's payload, and as a stream of frames
    QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int frames = 0; frames < 64; ++frames) {
        QString why;
        const std::optional<pxn::dial::Message> m = pxn::dial::parse(payload, &why);
        if (m) {
            pxn::RasEntryProperties properties;
            (void)pxn::dial::takeProperties(*m, &properties, &why);
            (void)pxn::dial::takeCredentials(*m);
            (void)pxn::dial::takePhonebook(*m);
            (void)m->number("handle");
            const std::optional<pxn::dial::Message> again =
                pxn::dial::parse(pxn::dial::encode(*m), &why);
            if (!again || again->verb != m->verb || again->fields != m->fields)
                std::abort();
        } else if (why.isEmpty()) {
            std::abort(); // a refusal always says why
        }
        if (reader.next(&payload) != pxn::dial::FrameReader::Result::Payload)
            break;
    }
    return 0;
}
