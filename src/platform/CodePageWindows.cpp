#include "platform/CodePage.h"

#include <stdexcept>
#include <string>
#include <windows.h>

namespace pxn {

namespace {

// The names the client and its settings use for a code page, and Windows'
// numbers for them. Windows has no converter for the stateful ones (the
// ISO-2022 family) through these calls, so they stay unknown here.
UINT codePageNumber(const QByteArray& name)
{
    const QByteArray upper = name.toUpper();
    struct Known
    {
        const char* name;
        UINT number;
    };
    static constexpr Known kKnown[] = {
        {"GBK", 936},          {"GB2312", 936},      {"CP936", 936},     {"BIG5", 950},
        {"BIG-5", 950},        {"CP950", 950},       {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},
        {"ISO-8859-1", 28591}, {"ISO8859-1", 28591}, {"LATIN1", 28591},
    };
    for (const Known& known : kKnown) {
        if (upper == known.name)
            return known.number;
    }
    return 0;
}

UINT checkedNumber(const QByteArray& name)
{
    const UINT number = codePageNumber(name);
    if (number == 0 || !IsValidCodePage(number))
        throw std::invalid_argument("unknown code page: " + name.toStdString());
    return number;
}

// Every character outside the Basic Multilingual Plane, and every lone
// surrogate, as one '?': none of the code pages above holds them, and the
// system would write one default character per UTF-16 unit.
std::wstring withoutSurrogates(const QString& text)
{
    std::wstring out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(L'?');
            ++i;
        } else if (c.isSurrogate()) {
            out.push_back(L'?');
        } else {
            out.push_back(wchar_t(c.unicode()));
        }
    }
    return out;
}

// The whole input in one call; false when some byte is not valid.
bool decodeStrictly(UINT codePage, const char* bytes, int size, std::wstring* out)
{
    if (size == 0)
        return true;
    const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (needed <= 0)
        return false;
    const size_t start = out->size();
    out->resize(start + size_t(needed));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, out->data() + start,
                               needed) == needed;
}

// Byte by byte: the shortest valid character at each place, else U+FFFD for
// that one byte.
std::wstring decodeForgiving(UINT codePage, const QByteArray& bytes)
{
    CPINFO info{};
    const int longest = GetCPInfo(codePage, &info) ? int(info.MaxCharSize) : 4;
    std::wstring out;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const auto byte = static_cast<BYTE>(bytes.at(i));
        // a lead byte alone is never a character, whatever the system says of it
        const int shortest = (codePage != CP_UTF8 && IsDBCSLeadByteEx(codePage, byte)) ? 2 : 1;
        int taken = 0;
        for (int length = shortest; length <= longest && i + length <= size; ++length) {
            if (decodeStrictly(codePage, bytes.constData() + i, length, &out)) {
                taken = length;
                break;
            }
        }
        if (taken == 0) {
            out.push_back(L'\xFFFD');
            taken = 1;
        }
        i += taken;
    }
    return out;
}

} // namespace

CodePage::CodePage(QByteArray name) : m_name(std::move(name))
{
    checkedNumber(m_name);
}

QByteArray CodePage::encode(const QString& text) const
{
    const UINT codePage = codePageNumber(m_name);
    if (codePage == CP_UTF8)
        return text.toUtf8();
    const std::wstring wide = withoutSurrogates(text);
    if (wide.empty())
        return {};
    const int wideSize = int(wide.size());
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int needed =
        WideCharToMultiByte(codePage, flags, wide.data(), wideSize, nullptr, 0, "?", nullptr);
    if (needed <= 0)
        return {};
    QByteArray out(needed, Qt::Uninitialized);
    const int written = WideCharToMultiByte(codePage, flags, wide.data(), wideSize, out.data(),
                                            needed, "?", nullptr);
    out.resize(qMax(written, 0));
    return out;
}

QString CodePage::decode(const QByteArray& bytes) const
{
    const UINT codePage = codePageNumber(m_name);
    std::wstring wide;
    if (!decodeStrictly(codePage, bytes.constData(), int(bytes.size()), &wide)) {
        wide = decodeForgiving(codePage, bytes);
    }
    return QString::fromWCharArray(wide.data(), qsizetype(wide.size()));
}

} // namespace pxn
