#pragma once

#include <QString>

namespace pxn {

// The DNS settings of the adapters that the settings dialog applies. Each
// takes a comma-separated list of server addresses; setlocaldns also takes
// "aa", which clears the static entry. Failures raise exceptions.
class DnsOperations
{
public:
    virtual ~DnsOperations() = default;
    virtual void setlocaldns(const QString& servers) = 0;
    virtual void setvpndns(const QString& servers) = 0;
};

} // namespace pxn
