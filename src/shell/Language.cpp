/*
 * Picks the text for a language id and makes the Traditional form through the character mapper on
 * each call, so no converted text is kept.
 */
#include "shell/Language.h"

#include "platform/CharMapper.h"

namespace pxn {

QString renderMessage(int languageId, const MessageText& text, const CharMapper& mapper)
{
    switch (languageId) {
    case kLanguageEnglish:
        return text.english;
    case kLanguageTraditional:
        return mapper.toTraditional(text.simplified);
    default:
        return text.simplified;
    }
}

QString Texts::ToTraditional(const QString& text) const
{
    return m_mapper.toTraditional(text);
}

} // namespace pxn
