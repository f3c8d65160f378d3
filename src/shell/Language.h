#pragma once

#include <QString>

namespace pxn {

class CharMapper;

inline constexpr int kLanguageSimplified = 1;
inline constexpr int kLanguageEnglish = 2;
inline constexpr int kLanguageTraditional = 3;

// A text the program shows, written down in Simplified Chinese and English;
// Traditional Chinese is made from the Simplified text when it is shown.
struct MessageText
{
    QString simplified;
    QString english;
};

// Renders a message for a language: 2 English, 3 the Traditional mapping of
// the Simplified text, any other value the Simplified text.
QString renderMessage(int languageId, const MessageText& text, const CharMapper& mapper);

// Binds the rendering to the client's current language.
class Texts
{
public:
    Texts(const int& languageId, const CharMapper& mapper)
        : m_languageId(languageId), m_mapper(mapper)
    {
    }

    QString operator()(const MessageText& text) const
    {
        return renderMessage(m_languageId, text, m_mapper);
    }
    QString operator()(const QString& simplified, const QString& english) const
    {
        return renderMessage(m_languageId, {simplified, english}, m_mapper);
    }
    QString ToTraditional(const QString& text) const;
    int languageId() const { return m_languageId; }
    const CharMapper& mapper() const { return m_mapper; }

private:
    const int& m_languageId;
    const CharMapper& m_mapper;
};

} // namespace pxn
