#pragma once

#include <QByteArray>
#include <QString>

namespace pxn {

// The back end's legacy code page (GBK by default), converted through iconv
// or, on Windows, through the system's own code pages.
class CodePage
{
public:
    // Throws std::invalid_argument when the name is not a known code page.
    explicit CodePage(QByteArray name = QByteArrayLiteral("GBK"));

    const QByteArray& name() const { return m_name; }

    // Characters the code page cannot hold become '?'.
    QByteArray encode(const QString& text) const;
    // Bytes that are not valid in the code page become U+FFFD, one per byte.
    QString decode(const QByteArray& bytes) const;

private:
    QByteArray m_name;
};

} // namespace pxn
