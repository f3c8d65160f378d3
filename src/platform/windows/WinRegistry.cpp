/*
 * Reads and writes keys and values through the Win32 registry API, with a fallback for refused
 * writes to the machine hive. Each public method joins the key to its hive's base path, makes the
 * API call with only the access it needs, and turns the status into a result. A missing key or
 * value usually becomes false, an empty result or an empty list, while other errors are thrown as
 * RegistryError. createKey() and setValue() keep their API call in a lambda, so that it can be
 * repeated after elevateMachineWrite() has had the key made accessible.
 */
#include "platform/windows/WinRegistry.h"

#include "platform/windows/ElevatedSteps.h"
#include "platform/windows/WinElevation.h"
#include "platform/windows/WinError.h"

#include <algorithm>
#include <vector>
#include <windows.h>

namespace pxn {

namespace {

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

HKEY rootOf(RegistryHive hive)
{
    return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Takes the status the registry call returned, since these functions report errors by return value
// and not through GetLastError(). It never returns, so callers need no branch after it.
[[noreturn]] void fail(const char* what, const QString& path, LSTATUS status)
{
    throw RegistryError(std::string(what) + " '" + path.toStdString() +
                        "': " + windowsErrorText(DWORD(status)).toStdString());
}

// An open key, closed when it goes.
class OpenKey
{
public:
    // One object holds one key: call open() at most once, because a second call would overwrite
    // the handle and the first would never be closed. Copying is disabled so that two objects
    // cannot close the same handle.
    OpenKey() = default;
    ~OpenKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key, or another error.
    LSTATUS open(RegistryHive hive, const QString& path, REGSAM access)
    {
        return RegOpenKeyExW(rootOf(hive), wide(path).c_str(), 0, access, &m_key);
    }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The registry's own case folding, for any letter; names that fold alike are
// one name there, so their order among themselves does not matter.
void sortIgnoringCase(QStringList* names)
{
    std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

// The extra character is room for the terminating nul, which the registry's name lengths leave
// out: a longest name of 5 gives 6 characters.
std::vector<wchar_t> buffer(DWORD characters)
{
    return std::vector<wchar_t>(size_t(characters) + 1);
}

} // namespace

// The bases are normalized once here, so fullPath() can join them to a normalized key with a
// single backslash.
WinRegistry::WinRegistry(Bases bases)
    : m_bases{normalizedKey(bases.currentUser), normalizedKey(bases.localMachine)}
{
}

// With base A, the key B\C gives A\B\C and an empty key gives A; without a base the key stands
// alone, and an empty result means the hive's root.
QString WinRegistry::fullPath(RegistryHive hive, const QString& key) const
{
    const QString& base =
        hive == RegistryHive::CurrentUser ? m_bases.currentUser : m_bases.localMachine;
    const QString path = normalizedKey(key);
    if (base.isEmpty())
        return path;
    return path.isEmpty() ? base : base + QLatin1Char('\\') + path;
}

bool WinRegistry::keyExists(RegistryHive hive, const QString& key)
{
    // The store's root counts as existing even when its base key has not been created yet.
    if (normalizedKey(key).isEmpty())
        return true;
    OpenKey opened;
    const QString path = fullPath(hive, key);
    const LSTATUS status = opened.open(hive, path, KEY_READ);
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS)
        fail("cannot open registry key", path, status);
    return true;
}

void WinRegistry::createKey(RegistryHive hive, const QString& key)
{
    // An empty path is the hive itself, which is always there. RegCreateKeyExW makes missing
    // parents too and simply opens a key that already exists, so creating twice is no error.
    const QString path = fullPath(hive, key);
    if (path.isEmpty())
        return;
    const auto attempt = [&] {
        HKEY created = nullptr;
        const LSTATUS status =
            RegCreateKeyExW(rootOf(hive), wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ, nullptr, &created, nullptr);
        // Only the key's existence matters, so the handle is closed at once.
        if (status == ERROR_SUCCESS)
            RegCloseKey(created);
        return status;
    };
    LSTATUS status = attempt();
    // Only a refusal in the machine hive is worth the helper. When it succeeds, the creation is
    // tried again and that second status decides. When it fails with a reason, the reason is
    // thrown; without one, the first access-denied status falls through to fail() below.
    if (status == ERROR_ACCESS_DENIED && hive == RegistryHive::LocalMachine) {
        bool written = false;
        QString why;
        if (elevateMachineWrite(key, {}, nullptr, &written, &why))
            status = attempt();
        else if (!why.isEmpty())
            throw RegistryError("cannot create registry key '" + path.toStdString() +
                                "': " + why.toStdString());
    }
    if (status != ERROR_SUCCESS)
        fail("cannot create registry key", path, status);
}

bool WinRegistry::deleteKey(RegistryHive hive, const QString& key)
{
    // Refused even when a base is set, so a caller can never remove the base key with everything
    // below it.
    if (normalizedKey(key).isEmpty())
        throw RegistryError("the root of a hive cannot be deleted");
    const QString path = fullPath(hive, key);
    if (!keyExists(hive, key))
        return false;
    // Deletes the key with all its subkeys and values. The key may vanish between the check above
    // and this call, so not found is answered with false here as well.
    const LSTATUS status = RegDeleteTreeW(rootOf(hive), wide(path).c_str());
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS)
        fail("cannot delete registry key", path, status);
    return true;
}

std::optional<RegistryValue> WinRegistry::value(RegistryHive hive, const QString& key,
                                                const QString& name)
{
    const QString path = fullPath(hive, key);
    OpenKey opened;
    LSTATUS status = opened.open(hive, path, KEY_QUERY_VALUE);
    if (status == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (status != ERROR_SUCCESS)
        fail("cannot open registry key", path, status);

    const std::wstring valueName = wide(name);
    // An empty buffer makes the first pass ask for the size only. A value of 8 bytes gives a
    // buffer of 10, and the second pass reads it and cuts the buffer back to 8. If the value has
    // grown meanwhile, ERROR_MORE_DATA brings the new size and the buffer is enlarged for the next
    // pass.
    std::vector<BYTE> data;
    DWORD type = 0;
    // The value may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = DWORD(data.size());
        status = RegQueryValueExW(opened.get(), valueName.c_str(), nullptr, &type,
                                  data.empty() ? nullptr : data.data(), &size);
        if (status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        // Success with an empty buffer only means the size is known. As the resize below always
        // adds two bytes, even a value of size 0 gets a real read on the next pass.
        if (status == ERROR_SUCCESS && !data.empty()) {
            data.resize(size);
            break;
        }
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            fail("cannot read registry value in", path, status);
        // room for a terminator the writer may have left out
        data.resize(size_t(size) + sizeof(wchar_t));
    }

    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // The length comes from the byte count, not from the first nul. Eight bytes holding abc
        // and its terminator are 4 units, and the terminator is cut off below; six bytes without
        // one are 3 units and stay whole.
        QString text(reinterpret_cast<const QChar*>(data.data()),
                     qsizetype(data.size() / sizeof(wchar_t)));
        // one terminator, as written; a nul before it belongs to the text
        if (text.endsWith(QChar(u'\0')))
            text.chop(1);
        return RegistryValue::fromText(text);
    }
    case REG_DWORD:
        // Data shorter than a DWORD is not read as a number; it ends in the same exception as an
        // unsupported type.
        if (data.size() >= sizeof(DWORD)) {
            DWORD number = 0;
            memcpy(&number, data.data(), sizeof number);
            return RegistryValue::fromNumber(quint32(number));
        }
        break;
    default:
        break;
    }
    throw RegistryError("registry value '" + name.toStdString() + "' in '" + path.toStdString() +
                        "' has an unknown type");
}

void WinRegistry::setValue(RegistryHive hive, const QString& key, const QString& name,
                           const RegistryValue& value)
{
    const QString path = fullPath(hive, key);
    const std::wstring valueName = wide(name);
    // Opens the key anew on each call, so a retry gets the permissions as the helper left them.
    // The key is not created here: a missing one gives ERROR_FILE_NOT_FOUND, which is reported
    // below as a key that does not exist.
    const auto attempt = [&] {
        OpenKey opened;
        const LSTATUS status = opened.open(hive, path, KEY_SET_VALUE);
        if (status != ERROR_SUCCESS)
            return status;
        if (value.type == RegistryValue::Type::Number) {
            const DWORD number = value.number;
            return RegSetValueExW(opened.get(), valueName.c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&number), sizeof number);
        }
        // the text with its terminator; nuls inside travel along
        const QString& text = value.text;
        // REG_SZ data is counted in bytes with the terminator included: the text ab takes 3 units,
        // so 6 bytes are written. The reinterpretation below relies on wchar_t being 16 bits wide
        // on Windows, like QString's units.
        std::vector<wchar_t> units(size_t(text.size()) + 1, L'\0');
        std::copy_n(reinterpret_cast<const wchar_t*>(text.utf16()), text.size(), units.begin());
        return RegSetValueExW(opened.get(), valueName.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(units.data()),
                              DWORD(units.size() * sizeof(wchar_t)));
    };
    LSTATUS status = attempt();
    if (status == ERROR_ACCESS_DENIED && hive == RegistryHive::LocalMachine) {
        bool written = false;
        QString why;
        if (elevateMachineWrite(key, name, &value, &written, &why)) {
            // Written means the value is already in place, so there is nothing left to do.
            // Otherwise the helper has only opened up the key, and the write must be made again as
            // the user.
            if (written)
                return;
            status = attempt();
        } else if (!why.isEmpty()) {
            throw RegistryError("cannot write registry value in '" + path.toStdString() +
                                "': " + why.toStdString());
        }
    }
    if (status == ERROR_FILE_NOT_FOUND)
        throw RegistryError("registry key '" + normalizedKey(key).toStdString() +
                            "' does not exist");
    if (status != ERROR_SUCCESS)
        fail("cannot write registry value in", path, status);
}

// The value is null when a key is to be created. A false result with an empty reason means that no
// step covers the request, and the caller then reports Windows' own refusal.
bool WinRegistry::elevateMachineWrite(const QString& key, const QString& name,
                                      const RegistryValue* value, bool* written, QString* why)
{
    if (!m_elevation)
        return false;
    const auto same = [](const QString& a, const wchar_t* b) {
        return a.compare(QString::fromWCharArray(b), Qt::CaseInsensitive) == 0;
    };
    const QString path = normalizedKey(key);
    if (value) {
        // what is there already needs no administrator
        try {
            // Reading often needs fewer rights than writing, so a refused write can still be
            // compared with what is stored. A missing value compares unequal and the write goes
            // on.
            if (this->value(RegistryHive::LocalMachine, key, name) == *value) {
                *written = true;
                return true;
            }
        } catch (const RegistryError&) {
            // another type or unreadable: the write goes on
        }
        // This step fits one exact request: the number 1 under this name in this key. Any other
        // number or name falls through to the check below.
        if (same(path, elevated::kRasManParameters) && same(name, elevated::kProhibitIpSec) &&
            *value == RegistryValue::fromNumber(1)) {
            *written = m_elevation->run(elevated::Step::L2tpMark, why);
            return *written;
        }
    }
    // The whole path must match, so a subkey of the settings key is not covered. The written flag
    // stays false here, which tells the caller to repeat its own call.
    if (same(path, elevated::kSettingsKey))
        return m_elevation->run(elevated::Step::SettingsKey, why);
    return false;
}

// A refusal is thrown straight away, even in the machine hive; the helper is not asked for
// deletions. False means that the key or the value was not there.
bool WinRegistry::deleteValue(RegistryHive hive, const QString& key, const QString& name)
{
    const QString path = fullPath(hive, key);
    OpenKey opened;
    LSTATUS status = opened.open(hive, path, KEY_SET_VALUE);
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS)
        fail("cannot open registry key", path, status);
    status = RegDeleteValueW(opened.get(), wide(name).c_str());
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS)
        fail("cannot delete registry value in", path, status);
    return true;
}

QStringList WinRegistry::valueNames(RegistryHive hive, const QString& key)
{
    const QString path = fullPath(hive, key);
    OpenKey opened;
    LSTATUS status = opened.open(hive, path, KEY_QUERY_VALUE);
    QStringList names;
    if (status == ERROR_FILE_NOT_FOUND)
        return names;
    if (status != ERROR_SUCCESS)
        fail("cannot open registry key", path, status);
    DWORD longest = 0;
    status = RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &longest, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        fail("cannot list registry key", path, status);
    std::vector<wchar_t> name = buffer(longest);
    for (DWORD index = 0;; ++index) {
        // In: the buffer's size with room for the terminator. Out: the name's length without it.
        // It must be set again on each pass because the call overwrites it.
        DWORD length = DWORD(name.size());
        status = RegEnumValueW(opened.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                               nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status == ERROR_MORE_DATA) {
            // a longer name came in since the count
            name = buffer(DWORD(name.size()) * 2);
            // Cancels the loop's increment, so the same index is read again with the larger
            // buffer. At index 0 the unsigned value wraps round and the increment brings it back
            // to 0.
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS)
            fail("cannot list registry key", path, status);
        names.append(QString::fromWCharArray(name.data(), qsizetype(length)));
    }
    // The registry promises no order for enumerated names, so sorting gives callers a stable list.
    sortIgnoringCase(&names);
    return names;
}

QStringList WinRegistry::subkeyNames(RegistryHive hive, const QString& key)
{
    const QString path = fullPath(hive, key);
    OpenKey opened;
    LSTATUS status = opened.open(hive, path, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
    QStringList names;
    if (status == ERROR_FILE_NOT_FOUND)
        return names;
    if (status != ERROR_SUCCESS)
        fail("cannot open registry key", path, status);
    // a key name has at most 255 characters
    std::vector<wchar_t> name = buffer(256);
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(name.size());
        status = RegEnumKeyExW(opened.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                               nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
            fail("cannot list registry key", path, status);
        names.append(QString::fromWCharArray(name.data(), qsizetype(length)));
    }
    sortIgnoringCase(&names);
    return names;
}

} // namespace pxn
