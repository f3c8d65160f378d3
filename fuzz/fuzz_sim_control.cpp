// The simulator's control requests: an override is refused with a reason or
// holds values in range, and what the simulator reports of it reads back as
// the same override. Query strings and form bodies never yield more fields
// than they have pieces.
#include "FuzzCheck.h"
#include "Overrides.h"
#include "UrlEncoded.h"

#include <QJsonDocument>

#include <cstring>

using namespace pxn;
using namespace pxn::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CodePage codePage;
    const QByteArrayView input = fuzz::bytes(data, size);

    const Fields fields = parseUrlEncoded(input, codePage);
    FUZZ_CHECK(fields.size() <= input.count('&') + 1);
    FUZZ_CHECK(percentDecode(input).size() <= input.size());

    const QJsonDocument document = QJsonDocument::fromJson(input.toByteArray());
    QJsonObject request = document.object();
    if (!document.isObject()) {
        // the same request made as query parameters
        for (const Field& f : fields)
            request.insert(f.name, f.value);
    }
    Override parsed;
    try {
        parsed = Override::fromJson(request);
    } catch (const OverrideError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
        return 0;
    }
    FUZZ_CHECK(!parsed.page.isEmpty());
    FUZZ_CHECK(parsed.status >= 100 && parsed.status <= 599);
    FUZZ_CHECK(parsed.delayMs >= 0 && parsed.size >= 1 && parsed.remaining != 0);

    // the report gives "until removed" as count -1, which a request leaves out
    const QJsonObject reported = parsed.toJson();
    QJsonObject asRequest = reported;
    if (parsed.remaining < 0)
        asRequest.remove(QStringLiteral("count"));
    const Override again = Override::fromJson(asRequest);
    FUZZ_CHECK(again.toJson() == reported);
    FUZZ_CHECK(again.matches({}, parsed.page, parsed.node));
    return 0;
}
