/*
 * Runs each blocking name lookup on a detached thread and passes the results back through a list
 * under a mutex. start reserves a place and launches the thread; the thread files its result and
 * raises an eventfd, which tells the owner to call takeFinished. Threads and owner have only the
 * Shared block in common, so neither waits for the other to end.
 */
#include "dial-service/ResolverJobs.h"

#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pxn::dial {

// Outlives the owner while a thread still runs.
struct ResolverJobs::Shared
{
    std::mutex mutex;
    std::vector<Done> done;
    int running = 0;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Shared()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<in_addr> systemResolve(const QByteArray& name, QString* why)
{
    addrinfo hints{};
    // IPv4 only, which is what lets ai_addr be read as a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        *why = QStringLiteral("the server %1 cannot be resolved: %2")
                   .arg(QString::fromUtf8(name), QString::fromLocal8Bit(::gai_strerror(rc)));
        return std::nullopt;
    }
    const in_addr a = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return a;
}

ResolverJobs::ResolverJobs(NameResolver resolver, int maxRunning)
    : m_resolver(std::move(resolver)), m_maxRunning(maxRunning),
      m_shared(std::make_shared<Shared>())
{
}

int ResolverJobs::wakeFd() const
{
    return m_shared->fd;
}

int ResolverJobs::running() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->running;
}

bool ResolverJobs::start(quint64 job, const QByteArray& name, QString* why)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->running >= m_maxRunning) {
            *why = QStringLiteral("too many server names are being resolved; try again shortly");
            return false;
        }
        // Counted under the same lock as the check, before the thread exists, so that two starts
        // cannot both take the last place. The catch below gives the place back.
        ++m_shared->running;
    }
    try {
        // The thread holds copies and the shared pointer but not this, as it may outlive the
        // ResolverJobs. The lookup runs before the lock is taken, so a slow one does not hold up
        // start or takeFinished.
        std::thread([shared = m_shared, resolver = m_resolver, job, name] {
            Done done{job, std::nullopt, {}};
            done.address = resolver(name, &done.why);
            std::lock_guard lock(shared->mutex);
            --shared->running;
            shared->done.push_back(std::move(done));
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(shared->fd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error& e) {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->running;
        *why = QStringLiteral("cannot start a thread to resolve the server: %1")
                   .arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

std::vector<ResolverJobs::Done> ResolverJobs::takeFinished()
{
    quint64 count;
    // The counter is cleared before the list is taken: a job that finishes in between costs at
    // worst one wake with an empty list. The other way round, its wake would be swallowed and its
    // result left lying. The descriptor does not block, so calling this with nothing finished is
    // fine.
    [[maybe_unused]] const ssize_t n = ::read(m_shared->fd, &count, sizeof count);
    std::lock_guard lock(m_shared->mutex);
    std::vector<Done> done;
    done.swap(m_shared->done);
    return done;
}

} // namespace pxn::dial
