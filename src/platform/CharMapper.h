#pragma once

#include <QString>

namespace pxn {

// The operating system's character mapping: Simplified to Traditional
// Chinese, one UTF-16 code unit in, one out, so the length never changes.
class CharMapper
{
public:
    virtual ~CharMapper() = default;
    virtual QString toTraditional(const QString& text) const = 0;
};

} // namespace pxn
