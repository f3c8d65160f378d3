// The split rule: pieces joined back with the separator give the text minus
// the vanished empty pieces; only the last piece may be empty.
#include "shell/SplitRule.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t sepLength = data[0] % 4;
    if (size < 1 + sepLength)
        return 0;
    const QString separator =
        QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(sepLength));
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1 + sepLength),
                                             qsizetype(size - 1 - sepLength));
    const QStringList pieces = pxn::splitPieces(text, separator);
    if (pieces.isEmpty())
        std::abort();
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (pieces.at(i).isEmpty())
            std::abort();
    qsizetype total = 0;
    for (const QString& p : pieces)
        total += p.size();
    if (total > text.size())
        std::abort();
    const auto filled = pxn::splitSlots<5>(text, separator);
    for (int i = 1; i <= 5 && i <= pieces.size(); ++i)
        if (filled[i] != pieces.at(i - 1))
            std::abort();
    return 0;
}
