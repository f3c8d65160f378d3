#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// How GoogleTest shows Qt's text types in a failed expectation: as the text,
// not as bytes. Found by argument-dependent lookup, so in Qt's namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE
