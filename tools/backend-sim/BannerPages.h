#pragma once

#include <QByteArray>
#include <QString>

namespace pxn::sim {

// The HTML of "top", "maintop" and "news" under /pxnclient67/; empty for any
// other key. The pages link to each other and show logo.png.
QString bannerPage(const QString& key);

// A small PNG image (48 x 16 pixels).
QByteArray logoPng();

} // namespace pxn::sim
