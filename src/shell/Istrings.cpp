/*
 * Edits a stored string by splitting, replacing or fetching, and moves values between it and the
 * registry. Registry access needs OpenKey first: it records the opened path in m_openKey, which
 * later calls combine with f_root and f_name. Without an open key, reads give empty or false while
 * writes throw.
 */
#include "shell/Istrings.h"

#include "shell/HttpClient.h"

namespace pxn {

TextSlots<5> strings::Split5(const QString& separator) const
{
    return splitSlots<5>(f_string, separator);
}

TextSlots<10> strings::Split10(const QString& separator) const
{
    return splitSlots<10>(f_string, separator);
}

QString strings::ReplaceText(const QString& oldText, const QString& newText, bool store, int flags)
{
    const Qt::CaseSensitivity cs =
        (flags & int(ReplaceFlag::IgnoreCase)) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result = f_string;
    // QString::replace would insert newText around every character if oldText were empty.
    if (!oldText.isEmpty()) {
        if (flags & int(ReplaceFlag::All)) {
            result.replace(oldText, newText, cs);
        } else {
            const qsizetype at = result.indexOf(oldText, 0, cs);
            if (at >= 0)
                result.replace(at, oldText.size(), newText);
        }
    }
    if (store)
        f_string = result;
    return result;
}

QString strings::FetchText(const QString& url, bool store)
{
    const QString text = m_http ? m_http->fetchText(url) : QString();
    // A failed fetch is stored too and so empties f_string.
    if (store)
        f_string = text;
    return text;
}

void strings4::SetRoot(RegistryHive root)
{
    f_root = root;
    // The path was opened under the former hive, so OpenKey must be called again.
    m_openKey.reset();
}

void strings4::OpenKey(const QString& key, bool create)
{
    f_key = key;
    // Closed first, so that a failure below does not leave the previous key open for writes.
    m_openKey.reset();
    QString path = f_prekey;
    // One leading backslash is dropped: with prefix "A", both "B" and "\B" give "A\B". An empty
    // key opens the prefix itself.
    if (!key.isEmpty())
        path += QLatin1Char('\\') + (key.startsWith(QLatin1Char('\\')) ? key.mid(1) : key);
    try {
        if (!f_reg.keyExists(f_root, path)) {
            if (!create)
                return;
            f_reg.createKey(f_root, path);
        }
        m_openKey = path;
    } catch (const RegistryError&) {
        // not reported: the key simply stays closed
    }
}

const QString& strings4::openKeyOrThrow() const
{
    if (!m_openKey)
        throw RegistryError("no registry key is open");
    return *m_openKey;
}

bool strings4::ReadBool() const
{
    if (!m_openKey)
        return false;
    return f_reg.readNumber(f_root, *m_openKey, f_name).value_or(0) != 0;
}

QString strings4::ReadText(bool store)
{
    const QString text = m_openKey ? f_reg.readText(f_root, *m_openKey, f_name).value_or(QString())
                                   : QString();
    if (store)
        f_string = text;
    return text;
}

void strings4::WriteText(const QString& text)
{
    // openKeyOrThrow runs while the arguments are evaluated, so nothing is written without an open
    // key.
    f_reg.setValue(f_root, openKeyOrThrow(), f_name, RegistryValue::fromText(text));
}

void strings4::WriteBool(bool value)
{
    f_reg.setValue(f_root, openKeyOrThrow(), f_name, RegistryValue::fromNumber(value ? 1 : 0));
}

bool strings4::HasValue(const QString& name) const
{
    return m_openKey && f_reg.value(f_root, *m_openKey, name).has_value();
}

} // namespace pxn
