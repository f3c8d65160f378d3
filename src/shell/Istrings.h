#pragma once

#include "platform/Registry.h"
#include "shell/SplitRule.h"

#include <QString>

#include <memory>
#include <optional>

namespace pxn {

class HttpClient;

enum class ReplaceFlag { All = 1, IgnoreCase = 2 };

// Text holder used by every parser of server answers. Objects are shared
// (std::shared_ptr) and die with their last reference.
class Istrings
{
public:
    virtual ~Istrings() = default;

    virtual void SetText(const QString& text) = 0;
    virtual QString GetText() const = 0;
    virtual TextSlots<5> Split5(const QString& separator) const = 0;
    virtual TextSlots<10> Split10(const QString& separator) const = 0;
    // flags: a combination of ReplaceFlag values.
    virtual QString ReplaceText(const QString& oldText, const QString& newText, bool store,
                                int flags) = 0;
    // Text get of a web address; empty on any failure.
    virtual QString FetchText(const QString& url, bool store) = 0;
};

class strings : public Istrings
{
public:
    // http may be null: FetchText then always gives empty text.
    explicit strings(const HttpClient* http = nullptr) : m_http(http) {}

    void SetText(const QString& text) override { f_string = text; }
    QString GetText() const override { return f_string; }
    TextSlots<5> Split5(const QString& separator) const override;
    TextSlots<10> Split10(const QString& separator) const override;
    QString ReplaceText(const QString& oldText, const QString& newText, bool store,
                        int flags) override;
    QString FetchText(const QString& url, bool store) override;

protected:
    QString f_string;

private:
    const HttpClient* m_http;
};

// Text holder with a registry accessor rooted at the current user's hive.
class strings4 : public strings
{
public:
    explicit strings4(Registry& registry, const HttpClient* http = nullptr)
        : strings(http), f_reg(registry)
    {
    }

    void SetRoot(RegistryHive root);
    // Opens f_prekey + "\" + key (one leading "\" of key removed); creates a
    // missing key when asked. A key that cannot be opened is not reported:
    // reads then find nothing and writes raise RegistryError.
    void OpenKey(const QString& key, bool create);
    void SelectValue(const QString& name) { f_name = name; }
    bool ReadBool() const;
    QString ReadText(bool store);
    void WriteText(const QString& text);
    void WriteBool(bool value);
    bool HasValue(const QString& name) const;

    bool isKeyOpen() const { return m_openKey.has_value(); }

private:
    const QString& openKeyOrThrow() const;

    Registry& f_reg;
    RegistryHive f_root = RegistryHive::CurrentUser;
    QString f_prekey;
    QString f_key;
    QString f_name;
    std::optional<QString> m_openKey;
};

} // namespace pxn
