#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <vector>

namespace pxn::dial {

// Turns a server name into its IPv4 address; nullopt with the reason.
using NameResolver = std::function<std::optional<in_addr>(const QByteArray& name, QString* why)>;
// getaddrinfo, which may take as long as the machine's resolver settings allow.
std::optional<in_addr> systemResolve(const QByteArray& name, QString* why);

// Server names resolved on threads of their own, so that the serving loop never
// waits for DNS. A job whose caller stopped waiting still runs to its end and
// counts until then: the threads are bounded however slow the resolver is.
class ResolverJobs
{
public:
    ResolverJobs(NameResolver resolver, int maxRunning);
    ResolverJobs(const ResolverJobs&) = delete;
    ResolverJobs& operator=(const ResolverJobs&) = delete;

    // Readable when a job has finished.
    int wakeFd() const;
    // False with the reason when too many run or no thread can start.
    bool start(quint64 job, const QByteArray& name, QString* why);
    struct Done
    {
        quint64 job = 0;
        std::optional<in_addr> address;
        QString why;
    };
    std::vector<Done> takeFinished();
    int running() const;

private:
    struct Shared;
    NameResolver m_resolver;
    int m_maxRunning;
    std::shared_ptr<Shared> m_shared;
};

} // namespace pxn::dial
