/*
 * Turns JSON descriptions into scripted answers and hands them to matching requests.
 * Override::fromJson checks one description and throws OverrideError at the first bad value.
 * Overrides keeps the accepted ones behind a mutex, and take returns a copy of the first match
 * while counting down its uses. Two free functions make the bytes for invalid and random answers.
 */
#include "Overrides.h"

#include <QRandomGenerator>

namespace pxn::sim {

using namespace Qt::StringLiterals;

namespace {

// Read in both directions, by fromJson from name to kind and by kindName from kind to name, so a
// new kind needs a row here to be accepted and printed.
constexpr std::pair<const char*, OverrideKind> kKinds[] = {
    {"body", OverrideKind::Body},       {"status", OverrideKind::Status},
    {"delay", OverrideKind::Delay},     {"drop", OverrideKind::Drop},
    {"empty", OverrideKind::Empty},     {"oversize", OverrideKind::Oversize},
    {"invalid", OverrideKind::Invalid}, {"random", OverrideKind::Random},
    {"recoded", OverrideKind::Recoded}, {"cut", OverrideKind::Cut},
};

const QStringList kNodes{u"directory"_s, u"fallback"_s, u"service"_s, u"selfservice"_s};

[[noreturn]] void fail(const QString& why)
{
    throw OverrideError(why.toStdString());
}

std::optional<qint64> number(const QJsonObject& o, const QString& key, qint64 min, qint64 max)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    bool ok = v.isDouble();
    qint64 n = v.toInteger();
    // Query parameters arrive as text: "250" gives 250, while "2x" clears ok and is refused below
    // just like a number out of range.
    if (v.isString())
        n = v.toString().toLongLong(&ok);
    if (!ok || n < min || n > max)
        fail(u"'%1' must be a whole number from %2 to %3"_s.arg(key).arg(min).arg(max));
    return n;
}

} // namespace

QString kindName(OverrideKind kind)
{
    for (const auto& [name, k] : kKinds) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

Override Override::fromJson(const QJsonObject& o)
{
    Override ov;
    ov.page = o.value(u"page"_s).toString();
    if (ov.page.isEmpty())
        fail(
            u"'page' is required: a page (usercheck), a file (usercheckpxn67_en.php), a path or *"_s);
    ov.node = o.value(u"node"_s).toString();
    if (!ov.node.isEmpty() && !kNodes.contains(ov.node))
        fail(u"'node' must be one of "_s + kNodes.join(u", "_s));

    const bool hasBody = o.contains(u"body"_s);
    ov.body = o.value(u"body"_s).toString();
    // A body without a kind means kind body. With neither, the name is empty, matches no row of
    // the table and is refused below.
    const QString kind = o.value(u"kind"_s).toString(hasBody ? u"body"_s : QString());
    bool known = false;
    for (const auto& [name, k] : kKinds) {
        if (kind == QLatin1String(name)) {
            ov.kind = k;
            known = true;
        }
    }
    if (!known) {
        QStringList names;
        for (const auto& [name, k] : kKinds)
            names << QString::fromLatin1(name);
        fail(u"'kind' must be one of "_s + names.join(u", "_s));
    }

    const auto status = number(o, u"status"_s, 100, 599);
    if (ov.kind == OverrideKind::Status && !status)
        fail(u"kind 'status' needs 'status'"_s);
    ov.status = int(status.value_or(200));
    ov.delayMs = int(number(o, u"delayMs"_s, 0, 600000).value_or(0));
    if (ov.kind == OverrideKind::Delay && ov.delayMs == 0)
        fail(u"kind 'delay' needs 'delayMs'"_s);
    // ov.size still holds the struct's default of 8 MiB here; a Random override without a size
    // gets 64 bytes instead.
    const qint64 defaultSize = ov.kind == OverrideKind::Random ? 64 : ov.size;
    ov.size = number(o, u"size"_s, 1, 64 * 1024 * 1024).value_or(defaultSize);

    const QJsonValue once = o.value(u"once"_s);
    const bool isOnce =
        once.isBool() ? once.toBool() : (once.toString() == "1"_L1 || once.toString() == "true"_L1);
    // An explicit count wins over once: count 3 with once true gives three uses. With neither, -1
    // stands for no limit.
    ov.remaining = int(number(o, u"count"_s, 1, 1000000).value_or(isOnce ? 1 : -1));
    return ov;
}

QJsonObject Override::toJson() const
{
    QJsonObject o{{u"id"_s, id},
                  {u"page"_s, page},
                  {u"kind"_s, kindName(kind)},
                  {u"delayMs"_s, delayMs},
                  {u"count"_s, remaining}};
    if (!node.isEmpty())
        o.insert(u"node"_s, node);
    if (kind == OverrideKind::Body || kind == OverrideKind::Status) {
        o.insert(u"body"_s, body);
        o.insert(u"status"_s, status);
    }
    if (kind == OverrideKind::Oversize || kind == OverrideKind::Random)
        o.insert(u"size"_s, size);
    return o;
}

bool Override::matches(const PageId& pageId, const QString& path, const QString& atNode) const
{
    if (!node.isEmpty() && node != atNode)
        return false;
    // A path that names no page has an empty key, which must not count as a match; such a path can
    // still be met by its file name, by the full path or by *.
    return page == "*"_L1 || (!pageId.key.isEmpty() && page == pageId.key) || page == pageId.file ||
           page == path;
}

QByteArray invalidBytes(const CodePage& codePage)
{
    // Only bytes that no following byte turns into a character, so they stay
    // invalid in any order.
    QByteArray never;
    // Walks down from 0xFF and keeps up to four bytes. A byte is kept if the decoded pair starts
    // with U+FFFD for all 256 possible second bytes; the first counterexample drops it.
    for (int b = 0xFF; b >= 0x80 && never.size() < 4; --b) {
        bool invalid = true;
        for (int next = 0; next <= 0xFF && invalid; ++next) {
            const QByteArray pair{char(b), char(next)};
            invalid = codePage.decode(pair).startsWith(QChar::ReplacementCharacter);
        }
        if (invalid)
            never += char(b);
    }
    QByteArray out;
    // Repeats the found bytes until there are at least 8: four are added twice, three are added
    // three times and make 9. Without the emptiness test the loop would not end when none was
    // found.
    while (!never.isEmpty() && out.size() < 8)
        out += never;
    // a code page where every byte starts some character still gets bytes no text encodes to
    return out.isEmpty() ? QByteArrayLiteral("\xFF\xFE\xFF\xFE") : out;
}

QByteArray randomBytes(qint64 size)
{
    QRandomGenerator generator{quint32(size)};
    QByteArray out(size, Qt::Uninitialized);
    // bounded(0x80) gives 0 to 0x7F, and setting the top bit moves that to 0x80 to 0xFF.
    for (char& c : out)
        c = char(0x80 | generator.bounded(0x80));
    return out;
}

int Overrides::add(Override override)
{
    const std::lock_guard lock(m_mutex);
    override.id = m_nextId++;
    // take stops at the first match, so prepending is what lets a newer override hide an older
    // one.
    m_list.prepend(override);
    return override.id;
}

std::optional<Override> Overrides::take(const PageId& page, const QString& path,
                                        const QString& node)
{
    const std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_list.size(); ++i) {
        Override& ov = m_list[i];
        if (!ov.matches(page, path, node))
            continue;
        // Copied before the countdown, because removeAt would leave ov dangling. The copy shows
        // the count before this use, so 1 on the last one. A remaining of -1 fails the > 0 test
        // and is left alone.
        const Override used = ov;
        if (ov.remaining > 0 && --ov.remaining == 0)
            m_list.removeAt(i);
        return used;
    }
    return std::nullopt;
}

bool Overrides::remove(int id)
{
    const std::lock_guard lock(m_mutex);
    return m_list.removeIf([id](const Override& o) { return o.id == id; }) > 0;
}

void Overrides::clear()
{
    const std::lock_guard lock(m_mutex);
    m_list.clear();
}

QJsonArray Overrides::toJson() const
{
    const std::lock_guard lock(m_mutex);
    QJsonArray out;
    for (const Override& o : m_list)
        out.append(o.toJson());
    return out;
}

} // namespace pxn::sim
