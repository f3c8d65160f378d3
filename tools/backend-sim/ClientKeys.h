#pragma once

#include "shell/ServiceSettings.h"

#include <QString>

namespace pxn::sim {

// The values the client derives from its login, computed on the back end's
// side to check what the client sends.
QString viewStr(const QString& user, const QString& password);
QString checkCode(const QString& user, const QString& password, const ServiceSettings& settings);

} // namespace pxn::sim
