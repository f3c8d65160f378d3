// The simulated dialer's script: a refused script says why; an accepted one
// finds each scenario it lists by its name, keeps every value in its range,
// and written out in full reads back the same.
#include "FuzzCheck.h"
#include "platform/sim/SimRasScript.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace pxn;

namespace {

// Writes every key, even one at its default, so the second reading does not depend on what
// fromJson() fills in for a missing key. Numbers go in as doubles, the number type of JSON values,
// which hold whole numbers exactly up to 2^53.
QJsonObject written(const SimRasScenario& s)
{
    return {{QStringLiteral("startError"), double(s.startError)},
            {QStringLiteral("result"), double(s.result)},
            {QStringLiteral("stall"), s.stall},
            {QStringLiteral("dialMs"), double(s.dialMs)},
            {QStringLiteral("dropAfterMs"), double(s.dropAfterMs)},
            {QStringLiteral("dropError"), double(s.dropError)},
            {QStringLiteral("lingerMs"), double(s.lingerMs)},
            {QStringLiteral("hangUpMs"), double(s.hangUpMs)},
            {QStringLiteral("sentPerSecond"), double(s.sentPerSecond)},
            {QStringLiteral("receivedPerSecond"), double(s.receivedPerSecond)},
            {QStringLiteral("sentStart"), double(s.sentStart)},
            {QStringLiteral("receivedStart"), double(s.receivedStart)},
            {QStringLiteral("clientAddress"), s.clientAddress},
            {QStringLiteral("serverAddress"), s.serverAddress}};
}

// The hash is walked in no fixed order, which does no harm: the scenarios are found by key again,
// not by position.
QJsonObject written(const QHash<QString, SimRasScenario>& group)
{
    QJsonObject out;
    for (auto it = group.cbegin(); it != group.cend(); ++it)
        out.insert(it.key(), written(it.value()));
    return out;
}

// The three codes may go up to 65535. The delay before the result must not be negative, while the
// other three times also accept -1, but nothing below it. The rates and start counters have no
// check here.
bool inRange(const SimRasScenario& s)
{
    return s.startError <= 65535 && s.result <= 65535 && s.dropError <= 65535 && s.dialMs >= 0 &&
           s.dropAfterMs >= -1 && s.lingerMs >= -1 && s.hangUpMs >= -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString why;
    const auto script = SimRasScript::fromJson(fuzz::bytes(data, size).toByteArray(), &why);
    // An empty result is a refusal and must have filled in the reason; there is no script to look
    // at after that.
    if (!script) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(inRange(script->defaults));
    // The leading control character makes this a name that a script is unlikely to list. The
    // escape ends before the "u", which is not a hex digit.
    const QString nowhere = QStringLiteral("\x01unlisted");
    FUZZ_CHECK(script->scenarioFor(nowhere, nowhere) == script->defaults);
    for (auto it = script->byEntry.cbegin(); it != script->byEntry.cend(); ++it) {
        FUZZ_CHECK(inRange(it.value()));
        // The entry's name alone must be enough, with a server that the script does not know.
        FUZZ_CHECK(script->scenarioFor(it.key(), nowhere) == it.value());
    }
    for (auto it = script->byServer.cbegin(); it != script->byServer.cend(); ++it) {
        FUZZ_CHECK(inRange(it.value()));
        // A script can spell the unlisted name with a JSON escape and list it as an entry. That
        // entry could then answer in place of the server, so the check is left out in this case.
        if (!script->byEntry.contains(nowhere))
            FUZZ_CHECK(script->scenarioFor(nowhere, it.key()) == it.value());
    }

    const QJsonObject full{{QStringLiteral("default"), written(script->defaults)},
                           {QStringLiteral("servers"), written(script->byServer)},
                           {QStringLiteral("entries"), written(script->byEntry)}};
    // Reads the script's full form, with all three groups present even when empty. The result has
    // to be tested before it is dereferenced below.
    const auto again = SimRasScript::fromJson(QJsonDocument(full).toJson(QJsonDocument::Compact), &why);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->defaults == script->defaults && again->byEntry == script->byEntry &&
               again->byServer == script->byServer);
    return 0;
}
