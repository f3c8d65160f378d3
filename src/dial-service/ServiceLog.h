#pragma once

#include "platform/Ras.h"

#include <QDebug>
#include <QLoggingCategory>
#include <optional>
#include <sys/types.h>

// The dial service's journal: what it could not do and what it undid. Its
// warnings and notes are on by default.
Q_DECLARE_LOGGING_CATEGORY(lcDialService)

namespace pxn::dial {

// Whose request or link a line of the journal is about; what is not known
// stays out.
struct LogSubject
{
    std::optional<quint64> session;
    std::optional<uid_t> uid;
    std::optional<RasHandle> handle;
};

QDebug operator<<(QDebug debug, const LogSubject& subject);

} // namespace pxn::dial
