/*
 * Maps text through a replaceable call, and hands back the input when the count of units written
 * differs from the count given.
 */
#include "platform/windows/WinCharMapper.h"

#include <vector>
#include <windows.h>

namespace pxn {

WinCharMapper::MapCall WinCharMapper::systemMapCall()
{
    return [](const wchar_t* locale, unsigned long flags, const wchar_t* source, int sourceLength,
              wchar_t* destination, int destinationLength) {
        return LCMapStringEx(locale, DWORD(flags), source, sourceLength, destination,
                             destinationLength, nullptr, nullptr, 0);
    };
}

WinCharMapper::WinCharMapper(MapCall call) : m_call(std::move(call)) {}

QString WinCharMapper::toTraditional(const QString& text) const
{
    // LCMapStringEx does not accept a source length of 0.
    if (text.isEmpty())
        return text;
    const auto* source = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    std::vector<wchar_t> mapped(size_t(length) + 1, L'\0');
    // The length is given, so no closing zero is counted in the result. For 4 units, an answer of
    // 0 (failure) or 5 leaves the text as it was.
    const int written =
        m_call(L"zh-CN", LCMAP_TRADITIONAL_CHINESE, source, length, mapped.data(), length + 1);
    // one unit in, one unit out, or nothing
    if (written != length)
        return text;
    return QString::fromWCharArray(mapped.data(), qsizetype(length));
}

} // namespace pxn
