#pragma once

#include "platform/CharMapper.h"

#include <functional>

namespace pxn {

// Simplified to Traditional Chinese through the system's own mapping
// (LCMapStringEx with LCMAP_TRADITIONAL_CHINESE for zh-CN). The call goes
// through a seam: Wine answers it with the text unchanged and success, so the
// tests check what is asked of the system rather than believe its answer.
class WinCharMapper final : public CharMapper
{
public:
    // locale, flags, source, destination: as LCMapStringEx takes them; answers
    // the number of units written, 0 on failure.
    using MapCall =
        std::function<int(const wchar_t* locale, unsigned long flags, const wchar_t* source,
                          int sourceLength, wchar_t* destination, int destinationLength)>;
    static MapCall systemMapCall();

    explicit WinCharMapper(MapCall call = systemMapCall());

    // The text unchanged where the system cannot map it unit for unit.
    QString toTraditional(const QString& text) const override;

private:
    MapCall m_call;
};

} // namespace pxn
