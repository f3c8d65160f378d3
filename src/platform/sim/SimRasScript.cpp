/*
 * Reads the JSON scenarios of the simulated dialer and picks the one a dial plays. load() takes
 * the bytes from a file and hands them to fromJson(), which checks the top-level keys, then reads
 * the default before the two groups, because each group scenario starts as a copy of it. The first
 * error ends the parse: its text goes to why and the caller gets nullopt, not a half-filled
 * script.
 */
#include "platform/sim/SimRasScript.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>

namespace pxn {

namespace {

// why may be null, as it is by default in the public calls; the caller then learns only that the
// parse failed.
void setWhy(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

// A whole number in [low, high]; JSON numbers arrive as doubles.
std::optional<qint64> wholeNumber(const QJsonValue& value, double low, double high)
{
    // Text is not converted: "5" in quotes is refused.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 2.5 is refused, while 1e3 passes as 1000. The range test has to come before the cast, since
    // casting a double that qint64 cannot hold is undefined.
    if (std::floor(d) != d || d < low || d > high)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Overwrites only the fields the object names, so whatever the caller put in s stays for the
// others. On false, s may already hold some of the new values and has to be discarded.
bool readScenario(const QJsonObject& object, SimRasScenario& s, const QString& where, QString* why)
{
    constexpr double kCodeMax = 65535; // codes share the 16-bit state field
    constexpr double kTimeMax = 1e12;
    constexpr double kRateMax = 1e12;
    // The largest quint32, so the casts of the two start counters cannot wrap.
    constexpr double kCounterMax = 4294967295.0;
    struct NumberField
    {
        const char* name;
        double low;
        double high;
        std::function<void(qint64)> store;
    };
    // A low bound of -1 lets a time be "never"; dialMs starts at 0 and so cannot be. The lambdas
    // hold s by reference, which is fine because the table ends with this call.
    const NumberField numbers[] = {
        {"startError", 0, kCodeMax,
         [&](qint64 v) {
             s.startError = quint32(v);
         }},
        {"result", 0, kCodeMax,
         [&](qint64 v) {
             s.result = quint32(v);
         }},
        {"dialMs", 0, kTimeMax,
         [&](qint64 v) {
             s.dialMs = v;
         }},
        {"dropAfterMs", -1, kTimeMax,
         [&](qint64 v) {
             s.dropAfterMs = v;
         }},
        {"dropError", 0, kCodeMax,
         [&](qint64 v) {
             s.dropError = quint32(v);
         }},
        {"lingerMs", -1, kTimeMax,
         [&](qint64 v) {
             s.lingerMs = v;
         }},
        {"hangUpMs", -1, kTimeMax,
         [&](qint64 v) {
             s.hangUpMs = v;
         }},
        {"sentPerSecond", 0, kRateMax,
         [&](qint64 v) {
             s.sentPerSecond = quint64(v);
         }},
        {"receivedPerSecond", 0, kRateMax,
         [&](qint64 v) {
             s.receivedPerSecond = quint64(v);
         }},
        {"sentStart", 0, kCounterMax,
         [&](qint64 v) {
             s.sentStart = quint32(v);
         }},
        {"receivedStart", 0, kCounterMax,
         [&](qint64 v) {
             s.receivedStart = quint32(v);
         }},
    };

    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        bool known = false;
        // The names in the table differ, so at most one field stores the value although the loop
        // runs on after a match.
        for (const NumberField& field : numbers) {
            if (key != QLatin1String(field.name))
                continue;
            known = true;
            const auto number = wholeNumber(value, field.low, field.high);
            if (!number) {
                // The bounds are printed as integers, so a limit reads 1000000000000 and not
                // 1e+12.
                setWhy(why, QStringLiteral("%1: %2 must be a whole number from %3 to %4")
                                .arg(where, key)
                                .arg(qint64(field.low))
                                .arg(qint64(field.high)));
                return false;
            }
            field.store(*number);
        }
        if (known)
            continue;
        if (key == u"stall") {
            if (!value.isBool()) {
                setWhy(why, QStringLiteral("%1: stall must be true or false").arg(where));
                return false;
            }
            s.stall = value.toBool();
        } else if (key == u"failureReason") {
            if (!value.isString()) {
                setWhy(why, QStringLiteral("%1: %2 must be a text").arg(where, key));
                return false;
            }
            s.failureReason = value.toString();
        } else if (key == u"clientAddress" || key == u"serverAddress") {
            if (!value.isString()) {
                setWhy(why, QStringLiteral("%1: %2 must be a text").arg(where, key));
                return false;
            }
            (key == u"clientAddress" ? s.clientAddress : s.serverAddress) = value.toString();
        } else {
            setWhy(why, QStringLiteral("%1: unknown key %2").arg(where, key));
            return false;
        }
    }
    return true;
}

// A missing group is no error and leaves out as it was. With a default dialMs of 2500, a server
// that gives only dropAfterMs 60000 ends up with both values.
bool readGroup(const QJsonObject& root, const QString& name, const SimRasScenario& defaults,
               QHash<QString, SimRasScenario>& out, QString* why)
{
    if (!root.contains(name))
        return true;
    if (!root.value(name).isObject()) {
        setWhy(why, QStringLiteral("%1 must be an object").arg(name));
        return false;
    }
    const QJsonObject group = root.value(name).toObject();
    for (auto it = group.begin(); it != group.end(); ++it) {
        // Gives errors their place, as in "entries.office: result must be a whole number from 0 to
        // 65535".
        const QString where = name + u'.' + it.key();
        if (!it.value().isObject()) {
            setWhy(why, QStringLiteral("%1 must be an object").arg(where));
            return false;
        }
        // A fresh copy for each member, so no value of one scenario leaks into the next.
        SimRasScenario scenario = defaults;
        if (!readScenario(it.value().toObject(), scenario, where, why))
            return false;
        out.insert(it.key(), scenario);
    }
    return true;
}

} // namespace

// The first match is taken whole and nothing is merged: if office has only result 691 and its
// server only dropAfterMs 60000, a dial of office fails with 691 and keeps the default
// dropAfterMs. Names and addresses must match exactly, case included.
SimRasScenario SimRasScript::scenarioFor(const QString& entry, const QString& serverAddress) const
{
    if (const auto it = byEntry.constFind(entry); it != byEntry.cend())
        return *it;
    if (const auto it = byServer.constFind(serverAddress); it != byServer.cend())
        return *it;
    return defaults;
}

std::optional<SimRasScript> SimRasScript::fromJson(const QByteArray& json, QString* why)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        setWhy(
            why,
            QStringLiteral("not JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
        return std::nullopt;
    }
    if (!document.isObject()) {
        setWhy(why, QStringLiteral("the top level must be an object"));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    // The value of "about" is not looked at, so it may be of any type.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = it.key();
        if (key != u"about" && key != u"default" && key != u"servers" && key != u"entries") {
            setWhy(why, QStringLiteral("unknown key %1").arg(key));
            return std::nullopt;
        }
    }

    SimRasScript script;
    // Must come before the groups, which copy script.defaults as it stands when they are read.
    if (root.contains(u"default")) {
        if (!root.value(u"default").isObject()) {
            setWhy(why, QStringLiteral("default must be an object"));
            return std::nullopt;
        }
        if (!readScenario(root.value(u"default").toObject(), script.defaults,
                          QStringLiteral("default"), why))
            return std::nullopt;
    }
    // A failure in "servers" skips "entries", so why keeps the first error.
    if (!readGroup(root, QStringLiteral("servers"), script.defaults, script.byServer, why) ||
        !readGroup(root, QStringLiteral("entries"), script.defaults, script.byEntry, why))
        return std::nullopt;
    return script;
}

std::optional<SimRasScript> SimRasScript::load(const QString& path, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setWhy(why, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // a scenario file is a few lines; anything large is not one
    const QByteArray json = file.read(1 << 20);
    // A file of exactly 1048576 bytes has been read to its end and passes; one byte more is
    // refused instead of being parsed cut short.
    if (!file.atEnd()) {
        setWhy(why, QStringLiteral("%1: larger than 1 MiB").arg(path));
        return std::nullopt;
    }
    // fromJson() sets why on each of its failures, so there is a text to put the path in front of.
    auto script = fromJson(json, why);
    if (!script && why)
        *why = path + QStringLiteral(": ") + *why;
    return script;
}

} // namespace pxn
