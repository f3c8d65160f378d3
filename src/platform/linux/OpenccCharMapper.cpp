/*
 * Reads an OpenCC dictionary once, at construction, into a hash of single code units, and converts
 * text by looking up each unit on its own. A load failure is kept as a message, and conversion
 * then returns its input unchanged.
 */
#include "platform/linux/OpenccCharMapper.h"

#include <opencc/DictEntry.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>

#include <cstdio>
#include <memory>

namespace pxn {

namespace {

// A single UTF-16 code unit from a UTF-8 text, or 0 when it is anything else.
char16_t singleCodeUnit(const std::string& utf8)
{
    const QString s = QString::fromStdString(utf8);
    return s.size() == 1 ? s.at(0).unicode() : char16_t(0);
}

} // namespace

QString OpenccCharMapper::defaultTablePath()
{
    return QStringLiteral("/usr/share/opencc/STCharacters.ocd2");
}

OpenccCharMapper::OpenccCharMapper(const QString& tablePath)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(tablePath.toLocal8Bit().constData(), "rb"),
                                               &std::fclose);
    if (!file) {
        m_error = QStringLiteral("cannot open the character table ") + tablePath;
        return;
    }
    try {
        const auto dict = opencc::MarisaDict::NewFromFile(file.get());
        const auto lexicon = dict->GetLexicon();
        m_table.reserve(qsizetype(lexicon->Length()));
        for (size_t i = 0; i < lexicon->Length(); ++i) {
            const opencc::DictEntry* entry = lexicon->At(i);
            const char16_t from = singleCodeUnit(entry->Key());
            const char16_t to = entry->NumValues() ? singleCodeUnit(entry->GetDefault()) : 0;
            // Zero marks an entry that is missing, longer than one character or outside the 16-bit
            // range (a surrogate pair has size 2). Skipping those keeps the output as long as the
            // input.
            if (from && to)
                m_table.insert(from, to);
        }
    } catch (const std::exception& e) {
        // Entries read before the exception go too, so isLoaded() does not report half a table as
        // loaded.
        m_table.clear();
        m_error = QStringLiteral("cannot read the character table ") + tablePath +
                  QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    }
}

QString OpenccCharMapper::toTraditional(const QString& text) const
{
    QString out = text;
    for (QChar& c : out)
        c = QChar(m_table.value(c.unicode(), c.unicode()));
    return out;
}

} // namespace pxn
