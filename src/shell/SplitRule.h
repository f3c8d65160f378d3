#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace pxn {

// The split rule every parser of server answers relies on: the piece before
// each occurrence of the separator is kept only when it is not empty; the rest
// after the last occurrence is always kept, even when empty. A text without
// the separator (or an empty separator) is one piece.
QStringList splitPieces(const QString& text, const QString& separator);

// Slots numbered 1 to N, as the answers' field numbers are.
template <int N>
class TextSlots
{
public:
    const QString& operator[](int slot) const { return m_slots.at(std::size_t(slot - 1)); }
    QString& operator[](int slot) { return m_slots.at(std::size_t(slot - 1)); }
    static constexpr int size() { return N; }

private:
    std::array<QString, N> m_slots;
};

template <int N>
TextSlots<N> splitSlots(const QString& text, const QString& separator)
{
    TextSlots<N> filled;
    const QStringList pieces = splitPieces(text, separator);
    for (int i = 0; i < N && i < pieces.size(); ++i)
        filled[i + 1] = pieces.at(i);
    return filled;
}

} // namespace pxn
