#include "lines/FavouriteLines.h"

#include "platform/Registry.h"
#include "shell/LogCategories.h"

#include <QStringList>
#include <algorithm>

namespace pxn {

namespace {

const QString kSettingsKey = QStringLiteral("Software\\dezaduv");
const QString kValueName = QStringLiteral("favouritelines");
// Catalogue keys are single lines of an INI text: a line break never occurs
// in a line name.
const QChar kSeparator(u'\n');

} // namespace

QSet<QString> FavouriteLines::load(Registry& registry)
{
    try {
        const std::optional<QString> text =
            registry.readText(RegistryHive::CurrentUser, kSettingsKey, kValueName);
        if (!text)
            return {};
        const QStringList names = text->split(kSeparator, Qt::SkipEmptyParts);
        return QSet<QString>(names.cbegin(), names.cend());
    } catch (const RegistryError& e) {
        qCInfo(lcLines) << "reading the favourite lines failed:" << e.what();
        return {};
    }
}

bool FavouriteLines::save(Registry& registry, const QSet<QString>& names)
{
    // sorted, so that the same stars always store the same text
    QStringList sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end());
    try {
        registry.createKey(RegistryHive::CurrentUser, kSettingsKey);
        registry.setValue(RegistryHive::CurrentUser, kSettingsKey, kValueName,
                          RegistryValue::fromText(sorted.join(kSeparator)));
        return true;
    } catch (const RegistryError& e) {
        qCInfo(lcLines) << "saving the favourite lines failed:" << e.what();
        return false;
    }
}

} // namespace pxn
