/*
 * Keeps a list of titles addressed by index, and two chosen indices that are -1 while none is set.
 */
#include "lines/AreaBar.h"

namespace pxn {

void AreaBar::clear()
{
    m_titles.clear();
    m_zz = -1;
    m_xz = -1;
}

int AreaBar::addTitle(const QString& caption)
{
    m_titles.append({caption, false});
    return int(m_titles.size() - 1);
}

void AreaBar::setHighlighted(int title, bool highlighted)
{
    if (contains(title))
        m_titles[title].highlighted = highlighted;
}

} // namespace pxn
