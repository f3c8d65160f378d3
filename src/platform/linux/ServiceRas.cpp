/*
 * Runs the RAS calls through a dial service on a Unix socket. Any thread may send a request: call
 * gives it an id, puts an entry in m_pending and sleeps until the one reader thread has matched
 * the answer to that id. The same thread delivers dial events to the notifiers in m_notifiers.
 * m_mutex guards both tables and m_closed, m_sendMutex keeps frames whole, and m_deliveryMutex
 * lets hangUp wait for a running notifier. Once the reader stops, m_closed stays set and every
 * later call fails at once.
 */
#include "platform/linux/ServiceRas.h"

#include "platform/linux/SystemError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pxn {

namespace {

using dial::Message;

// How long one call waits for its answer after the request has been sent; the send itself is not
// counted.
constexpr auto kAnswerBound = std::chrono::seconds(30);

quint32 serviceGone(QString* why)
{
    return rasFailure(RasError::PortNotAvailable,
                      QStringLiteral("the dial service closed the connection; start it again "
                                     "(systemctl start pxn-dial-service.socket) and restart the "
                                     "client"),
                      why);
}

} // namespace

// Returns a connection only after the service has answered a version request, so a socket that
// accepts but stays silent fails here. info may be null, whereas why is written without a check
// and must not be.
std::unique_ptr<ServiceRas> ServiceRas::connect(const QString& socketPath, DialServiceInfo* info,
                                                QString* why)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the zeroed address provides. With the
    // 108 bytes Linux has for sun_path, 107 is the longest that passes.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        *why = QStringLiteral("the socket path %1 is not usable").arg(socketPath);
        return nullptr;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *why = systemError(QStringLiteral("no dial service answers at %1").arg(socketPath), errno);
        return nullptr;
    }
    // release hands the descriptor to the new object, whose destructor closes it. A failed version
    // request below therefore also stops the reader and closes the socket.
    std::unique_ptr<ServiceRas> ras(new ServiceRas(fd.release()));
    Message answer;
    if (ras->call(Message{dial::verb::version, {}}, &answer, why) != RasError::Success)
        return nullptr;
    if (info)
        *info = {answer.text(dial::field::version), answer.value(dial::field::allowed) == "1",
                 answer.text(dial::field::group)};
    return ras;
}

ServiceRas::ServiceRas(int fd) : m_fd(fd), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Started in the body, when both descriptors and all other members are ready for readAnswers
    // to use.
    m_reader = std::thread([this] { readAnswers(); });
}

ServiceRas::~ServiceRas()
{
    {
        std::lock_guard lock(m_mutex);
        // Events read from here on find no notifier. One already running still finishes, because
        // the join below waits for the reader.
        m_notifiers.clear();
    }
    // An eventfd takes exactly 8 bytes. The write makes it readable, which ends a poll that would
    // otherwise wait without limit; the sockets are closed after the join so that the reader never
    // polls a closed descriptor.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    m_reader.join();
    // the service hangs up what this session dialled once it sees the socket close
    ::close(m_fd);
    ::close(m_wakeFd);
}

// Sends one request and blocks until its answer, the end of the connection or the time limit.
// Several calls may be under way at once, and their answers may come in any order, since each is
// found by its id. A notifier is handed over only with a dial.
quint32 ServiceRas::call(Message request, Message* answer, QString* why, RasNotifier notifier)
{
    std::unique_lock lock(m_mutex);
    if (m_closed)
        return serviceGone(why);
    const quint64 id = m_nextId++;
    request.set(dial::field::id, id);
    // The entry has to exist before the request is sent, because the reader drops an answer whose
    // id it does not find, and the answer may come before this thread waits. The lock is then let
    // go so that a slow send does not stop the reader.
    m_pending[id].notifier = std::move(notifier);
    lock.unlock();

    const QByteArray bytes = dial::frame(dial::encode(request));
    bool sent = true;
    {
        // Held for the whole frame, so frames from two threads cannot mix on the stream.
        std::lock_guard sending(m_sendMutex);
        for (qsizetype done = 0; sent && done < bytes.size();) {
            // send may take only part: of 100 bytes it may accept 60, and the next round starts at
            // 60 with 40 left. MSG_NOSIGNAL turns a closed socket into an error instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = ::send(m_fd, bytes.constData() + done,
                                     std::size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            sent = n > 0;
            done += std::max<ssize_t>(n, 0);
        }
    }
    lock.lock();
    // The condition variable is shared by all waiting calls, so each wakes on any answer and
    // checks for its own.
    const bool answered = sent && m_answered.wait_for(lock, kAnswerBound, [&] {
        return m_closed || m_pending[id].answer.has_value();
    });
    // Taken out and erased on every path, so an answer after the time limit finds no entry and is
    // dropped. An answer that did arrive is used even if the connection has closed since.
    std::optional<Message> got = std::move(m_pending[id].answer);
    m_pending.erase(id);
    if (!got)
        return answered || m_closed || !sent ? serviceGone(why)
                                             : rasFailure(RasError::Timeout,
                                                          QStringLiteral("the dial service did "
                                                                         "not answer in time"),
                                                          why);
    *answer = std::move(*got);
    if (answer->verb == dial::verb::ok)
        return RasError::Success;
    // A refusal without a code, or with code 0, is reported as InvalidParameter.
    const std::optional<quint64> code = answer->number(dial::field::code);
    return rasFailure(code && *code != 0 ? quint32(*code) : RasError::InvalidParameter,
                      answer->text(dial::field::why), why);
}

// Body of the reader thread. It ends on the wake descriptor, the service closing the socket, a
// read error or an oversized frame, and all of these lead to the same closing step at the end.
void ServiceRas::readAnswers()
{
    dial::FrameReader reader;
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // An interrupted poll leaves both revents at 0, so the round falls through to the continue
        // below and polls again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        char buffer[4096];
        const ssize_t n = fds[0].revents != 0 ? ::recv(m_fd, buffer, sizeof buffer, 0) : -1;
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && fds[0].revents != 0))
            break;
        if (n < 0)
            continue;
        // One read may hold several frames or part of one. The reader keeps an incomplete frame
        // until more bytes arrive, and the inner loop takes out all complete ones.
        reader.append(buffer, n);
        QByteArray payload;
        dial::FrameReader::Result r;
        while ((r = reader.next(&payload)) == dial::FrameReader::Result::Payload) {
            QString ignored;
            if (const std::optional<Message> m = dial::parse(payload, &ignored))
                take(*m);
        }
        if (r == dial::FrameReader::Result::TooLarge)
            break;
    }
    // Set under the lock so that a call about to wait cannot miss it. All waiting calls wake and
    // report the service as gone.
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_answered.notify_all();
}

// Runs on the reader thread, for events and answers alike. No answer is read while a notifier
// runs, so a notifier that made a call here and waited for it would hold up its own answer.
void ServiceRas::take(const Message& message)
{
    std::unique_lock lock(m_mutex);
    if (message.verb == dial::verb::event) {
        const RasHandle handle = RasHandle(message.number(dial::field::handle).value_or(0));
        const auto it = m_notifiers.find(handle);
        if (it == m_notifiers.end())
            return;
        // Copied, because hangUp may erase the table entry while the notifier is running.
        const RasNotifier notifier = it->second;
        // taken before the lock is let go, so a hang-up cannot slip in between
        std::lock_guard delivering(m_deliveryMutex);
        // Let go before the notifier runs, so other threads can go on making calls during a long
        // notification.
        lock.unlock();
        notifier(handle, quint16(message.number(dial::field::state).value_or(0)),
                 quint32(message.number(dial::field::error).value_or(0)));
        return;
    }
    const auto it = m_pending.find(message.number(dial::field::id).value_or(0));
    if (it == m_pending.end())
        return;
    // the dial's notifier is in place before any of its events is read
    if (message.verb == dial::verb::ok && it->second.notifier && message.has(dial::field::handle))
        m_notifiers[RasHandle(*message.number(dial::field::handle))] = it->second.notifier;
    // Stored after the notifier is in the table and under the same lock, so by the time dial
    // returns its handle, events for it are already delivered.
    it->second.answer = message;
    m_answered.notify_all();
}

// Adds book and entry to whatever fields the request already holds. The verb is set here, so
// callers can pass a Message with only their extra fields, or none.
quint32 ServiceRas::entryCall(const char* verb, RasPhonebook book, const QString& entry,
                              Message* answer, QString* why, Message request)
{
    request.verb = verb;
    request.set(dial::field::book, dial::phonebookValue(book));
    request.set(dial::field::entry, entry);
    return call(std::move(request), answer, why);
}

quint32 ServiceRas::handleCall(const char* verb, RasHandle handle, Message* answer, QString* why)
{
    Message request{verb, {}};
    request.set(dial::field::handle, quint64(handle));
    return call(std::move(request), answer, why);
}

quint32 ServiceRas::setEntryProperties(RasPhonebook book, const QString& entry,
                                       const RasEntryProperties& properties, QString* why)
{
    Message request;
    dial::putProperties(request, properties);
    Message answer;
    return entryCall(dial::verb::setEntry, book, entry, &answer, why, request);
}

quint32 ServiceRas::entryProperties(RasPhonebook book, const QString& entry,
                                    RasEntryProperties* properties, QString* why)
{
    Message answer;
    const quint32 code = entryCall(dial::verb::getEntry, book, entry, &answer, why);
    // An answer that came but cannot be decoded counts as an unreadable phonebook. With properties
    // null, only the service's code is returned.
    if (code == RasError::Success && properties && !dial::takeProperties(answer, properties, why))
        return RasError::CannotOpenPhonebook;
    return code;
}

quint32 ServiceRas::validateEntryName(RasPhonebook book, const QString& entry, QString* why)
{
    Message answer;
    return entryCall(dial::verb::validateEntry, book, entry, &answer, why);
}

quint32 ServiceRas::deleteEntry(RasPhonebook book, const QString& entry, QString* why)
{
    Message answer;
    return entryCall(dial::verb::deleteEntry, book, entry, &answer, why);
}

quint32 ServiceRas::setCredentials(RasPhonebook book, const QString& entry,
                                   const RasCredentials& credentials, QString* why)
{
    Message request;
    dial::putCredentials(request, credentials);
    Message answer;
    return entryCall(dial::verb::setCredentials, book, entry, &answer, why, request);
}

quint32 ServiceRas::credentials(RasPhonebook book, const QString& entry,
                                RasCredentials* credentials, QString* why)
{
    Message answer;
    const quint32 code = entryCall(dial::verb::getCredentials, book, entry, &answer, why);
    if (code == RasError::Success && credentials)
        *credentials = dial::takeCredentials(answer);
    return code;
}

quint32 ServiceRas::dial(RasPhonebook book, const QString& entry, const RasCredentials& credentials,
                         RasNotifier notifier, RasHandle* handle, QString* why)
{
    // Cleared first, so after any failure the caller holds 0 and not an old handle.
    if (handle)
        *handle = 0;
    if (!handle || !notifier)
        return rasFailure(RasError::InvalidParameter,
                          QStringLiteral("a dial needs a handle and a notifier"), why);
    Message request{dial::verb::dial, {}};
    request.set(dial::field::book, dial::phonebookValue(book));
    request.set(dial::field::entry, entry);
    dial::putCredentials(request, credentials);
    Message answer;
    // The notifier travels with the call and is put in place by the reader; adding it after this
    // returned could lose the first events.
    const quint32 code = call(std::move(request), &answer, why, std::move(notifier));
    if (code == RasError::Success)
        *handle = RasHandle(answer.number(dial::field::handle).value_or(0));
    return code;
}

// Once this returns, the notifier of that handle is neither running nor called again, so the
// caller may drop what it uses. This holds even when the service refuses the hang-up.
quint32 ServiceRas::hangUp(RasHandle handle, QString* why)
{
    {
        std::lock_guard lock(m_mutex);
        m_notifiers.erase(handle);
    }
    // a notification already on its way finishes before the hang-up returns
    {
        // take gets this mutex while still holding m_mutex. After the erase above, an event has
        // therefore either found no notifier or already holds this one, and locking it once waits
        // for that delivery. m_mutex is released before, so the two cannot block each other.
        std::lock_guard wait(m_deliveryMutex);
    }
    Message answer;
    return handleCall(dial::verb::hangUp, handle, &answer, why);
}

quint32 ServiceRas::connectionStatus(RasHandle handle, RasConnectionStatus* status, QString* why)
{
    Message answer;
    const quint32 code = handleCall(dial::verb::status, handle, &answer, why);
    if (code == RasError::Success && status)
        *status = {quint16(answer.number(dial::field::state).value_or(0)),
                   quint32(answer.number(dial::field::error).value_or(0)),
                   answer.text(dial::field::reason)};
    return code;
}

quint32 ServiceRas::projection(RasHandle handle, RasProjection* projection, QString* why)
{
    Message answer;
    const quint32 code = handleCall(dial::verb::projection, handle, &answer, why);
    if (code == RasError::Success && projection)
        *projection = {answer.text(dial::field::client), answer.text(dial::field::server)};
    return code;
}

quint32 ServiceRas::statistics(RasHandle handle, RasStatistics* statistics, QString* why)
{
    Message answer;
    const quint32 code = handleCall(dial::verb::statistics, handle, &answer, why);
    // Fields the service left out read as 0, and status and projection fill in gaps in the same
    // way.
    if (code == RasError::Success && statistics)
        *statistics = {quint32(answer.number(dial::field::sent).value_or(0)),
                       quint32(answer.number(dial::field::received).value_or(0)),
                       quint32(answer.number(dial::field::connectedMs).value_or(0))};
    return code;
}

quint32 ServiceRas::activeConnections(QList<RasActiveConnection>* connections, QString* why)
{
    Message answer;
    const quint32 code = call(Message{dial::verb::active, {}}, &answer, why);
    if (code != RasError::Success || !connections)
        return code;
    connections->clear();
    // The count comes from the service, so it is capped at 1000 to bound the loop and the list.
    const quint64 count = std::min<quint64>(answer.number(dial::field::count).value_or(0), 1000);
    for (quint64 i = 0; i < count; ++i) {
        // The answer is flat, with the row number added to each field name: a count of 2 reads
        // every field with the endings 0 and 1.
        const QByteArray n = QByteArray::number(i);
        const auto key = [&n](const char* prefix) {
            return QByteArray(QByteArray(prefix) + n);
        };
        // takePhonebook reads the plain book field, so the numbered value is moved into a message
        // of its own. A value it does not know becomes CurrentUser.
        Message one;
        one.set(dial::field::book, answer.value(key(dial::field::bookItem)));
        connections->append({RasHandle(answer.number(key(dial::field::handleItem)).value_or(0)),
                             answer.text(key(dial::field::entryNameItem)),
                             dial::takePhonebook(one).value_or(RasPhonebook::CurrentUser),
                             answer.text(key(dial::field::deviceItem))});
    }
    return code;
}

// Gives code outside this class, such as ServiceNet, the way to send its own verbs; requestCode
// does the same but keeps the error code.
bool ServiceRas::request(Message request, Message* answer, QString* why)
{
    return call(std::move(request), answer, why) == RasError::Success;
}

quint32 ServiceRas::requestCode(Message request, Message* answer, QString* why)
{
    return call(std::move(request), answer, why);
}

// False also when the service is gone or did not answer in time; only why tells these apart from a
// refusal.
bool ServiceRas::l2tpPossible(QString* why)
{
    Message answer;
    return call(Message{dial::verb::l2tpCheck, {}}, &answer, why) == RasError::Success;
}

} // namespace pxn
