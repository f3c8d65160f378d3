/*
 * Builds typed reads on the virtual value() lookup and normalises key paths; nothing is cached, so
 * each read asks the store again.
 */
#include "platform/Registry.h"

namespace pxn {

std::optional<QString> Registry::readText(RegistryHive hive, const QString& key,
                                          const QString& name)
{
    const auto v = value(hive, key, name);
    if (!v)
        return std::nullopt;
    // No conversion is tried: a stored number 5 throws here rather than reading as "5".
    if (v->type != RegistryValue::Type::String)
        throw RegistryError("registry value '" + name.toStdString() + "' is not a string");
    return v->text;
}

std::optional<quint32> Registry::readNumber(RegistryHive hive, const QString& key,
                                            const QString& name)
{
    const auto v = value(hive, key, name);
    if (!v)
        return std::nullopt;
    if (v->type != RegistryValue::Type::Number)
        throw RegistryError("registry value '" + name.toStdString() + "' is not a number");
    return v->number;
}

QString Registry::normalizedKey(const QString& key)
{
    // Skipping empty parts turns "\Software\\App\" into "Software\App" and "\" into the root "".
    // Letter case is kept.
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

} // namespace pxn
