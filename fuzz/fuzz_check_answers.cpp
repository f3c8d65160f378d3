// The heartbeat and expiry answers as the client receives them: bytes in the
// back end's code page, decoded, then compared or taken apart. Decoding never
// makes more characters than bytes and its text encodes back to itself; only
// the exact refusal words refuse; a reminder is given only for its label and
// at most three days. (The heartbeat's verdict is this decoded body compared
// whole with its marker.)
#include "FuzzCheck.h"
#include "platform/CharMapper.h"
#include "platform/CodePage.h"
#include "shell/Language.h"
#include "shell/SplitRule.h"
#include "shell/StrToInt.h"
#include "supervision/CheckMessages.h"
#include "supervision/ExpiryAnswer.h"

using namespace pxn;

namespace {

// The labels compared here are Simplified Chinese or English, never mapped.
class UnmappedChars final : public CharMapper
{
public:
    QString toTraditional(const QString& text) const override { return text; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CodePage codePage;
    static const UnmappedChars mapper;
    if (size < 1)
        return 0;
    const int languageId = 1 + data[0] % 2;
    const QString body = codePage.decode(fuzz::bytes(data + 1, size - 1).toByteArray());
    FUZZ_CHECK(body.size() <= qsizetype(size - 1));
    if (!body.contains(QChar::ReplacementCharacter))
        FUZZ_CHECK(codePage.decode(codePage.encode(body)) == body);

    const ExpiryRefusal refusal = expiryRefusalOf(body);
    const bool refusalWord = body == QLatin1String("expire") || body == QLatin1String("useup") ||
                             body == QLatin1String("error");
    FUZZ_CHECK((refusal != ExpiryRefusal::None) == refusalWord);

    const Texts texts(languageId, mapper);
    try {
        const std::optional<QString> days = expiryReminderDays(body, texts);
        if (days) {
            const auto pieces = splitSlots<5>(body, QStringLiteral(":"));
            FUZZ_CHECK(pieces[1].contains(texts(kRemainingDaysLabel), Qt::CaseInsensitive));
            FUZZ_CHECK(*days == pieces[2] && StrToInt(*days) <= 3);
        }
    } catch (const ConvertError&) {
        // a days piece that is no number: the general error report shows it
        const auto pieces = splitSlots<5>(body, QStringLiteral(":"));
        FUZZ_CHECK(pieces[1].contains(texts(kRemainingDaysLabel), Qt::CaseInsensitive));
    }
    return 0;
}
