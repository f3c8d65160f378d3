#pragma once

#include "platform/Ras.h"

#include <QByteArray>
#include <QList>
#include <utility>

namespace pxn::RasPropertyFields {

// An entry's properties as "key" and "value" pairs, the form the pppd peer file
// and the dial service's requests share, and one pair applied back (false for
// an unknown key or value).
QList<std::pair<QByteArray, QByteArray>> fields(const RasEntryProperties& properties);
bool apply(RasEntryProperties& properties, const QByteArray& key, const QByteArray& value);

} // namespace pxn::RasPropertyFields
