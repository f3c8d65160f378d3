#pragma once

#include <QString>
#include <QTypeInfo>

namespace pxn {

// The record of one row of the line list.
struct ps
{
    QString ip;           // server address, decoded
    QString name;         // line name, the catalogue key
    QString delay;        // "NA" until measured, then milliseconds or a failure text
    QString lostpacket;   // kept empty
    QString sendtimes;    // kept empty
    qint32 losttimes = 0; // failed batch measurements since the fill
    QString onlinerate;
    QString l2tpstatus; // rendered in the language of the fill
    QString marknum;    // line type
};

} // namespace pxn

Q_DECLARE_TYPEINFO(pxn::ps, Q_RELOCATABLE_TYPE);
