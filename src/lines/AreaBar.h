#pragma once

#include <QList>
#include <QString>

namespace pxn {

// The area bar: one title per area, plus one more for the selected area. It
// is never shown; what it keeps is which area the first showing opens (zz)
// and which title is drawn highlighted (xz).
class AreaBar
{
public:
    struct Title
    {
        QString caption;
        bool highlighted = false; // green and bold
    };

    void clear();
    int addTitle(const QString& caption);
    const QList<Title>& titles() const { return m_titles; }
    bool contains(int title) const { return title >= 0 && title < m_titles.size(); }

    int zz() const { return m_zz; }
    int xz() const { return m_xz; }
    void setZz(int title) { m_zz = title; }
    void setXz(int title) { m_xz = title; }
    // Draws a title highlighted or back in the regular look; -1 does nothing.
    void setHighlighted(int title, bool highlighted);

private:
    QList<Title> m_titles;
    int m_zz = -1;
    int m_xz = -1;
};

} // namespace pxn
