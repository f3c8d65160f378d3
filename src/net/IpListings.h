#pragma once

#include <QStringList>

namespace pxn {

class AdapterDns;
class IpHelper;

// Text listings of the IP helper's tables, one line per row with fields
// separated by "|". Callers pick fields by position, so the layouts are
// fixed. A failed read gives the reason as the only line.

// the field separator of every listing
inline const QString kListingSeparator = QStringLiteral("|");

// destination|mask|next hop|interface|type|next-hop AS|protocol|metric 1,
// sorted by destination; "no entries." for an empty table.
void ListRouteTable(IpHelper& ipHelper, QStringList& lines);
// interface (hexadecimal) | physical address | address| type;
// " ARP-cache empty." for an empty table.
void ListArpTable(IpHelper& ipHelper, QStringList& lines);
// Per adapter: name|description|friendly name; the detail line
// index|type|MAC|DHCP|gateway|DHCP server|WINS server|DNS server|state; the
// address line when it has addresses; a line of two spaces. The DNS servers
// come from dns when the IP helper has none.
void ListAdapters(IpHelper& ipHelper, AdapterDns* dns, QStringList& lines);

} // namespace pxn
