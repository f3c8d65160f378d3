#pragma once

#include "platform/CharMapper.h"

#include <QHash>

namespace pxn {

// Simplified-to-Traditional mapping from OpenCC's character table: each
// character with a single-code-unit first candidate maps to it; everything
// else (Latin, digits, punctuation, characters without a Traditional form)
// stays as it is.
class OpenccCharMapper final : public CharMapper
{
public:
    static QString defaultTablePath();

    // Loads the table; on failure the mapper maps nothing and error() says why.
    explicit OpenccCharMapper(const QString& tablePath = defaultTablePath());

    QString toTraditional(const QString& text) const override;

    bool isLoaded() const { return !m_table.isEmpty(); }
    const QString& error() const { return m_error; }
    qsizetype size() const { return m_table.size(); }

private:
    QHash<char16_t, char16_t> m_table;
    QString m_error;
};

} // namespace pxn
