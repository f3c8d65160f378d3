#pragma once

// The names on the dial service's wire, for the client's backend and the
// service alike: what a request asks for (its verb) and the fields it carries.
namespace pxn::dial {

namespace verb {
// the service's version and whether the caller may dial
inline constexpr char version[] = "version";
// RAS: entries, credentials, dials and what a dial has become
inline constexpr char setEntry[] = "set-entry";
inline constexpr char getEntry[] = "get-entry";
inline constexpr char validateEntry[] = "validate-entry";
inline constexpr char deleteEntry[] = "delete-entry";
inline constexpr char setCredentials[] = "set-credentials";
inline constexpr char getCredentials[] = "get-credentials";
inline constexpr char dial[] = "dial";
inline constexpr char hangUp[] = "hang-up";
inline constexpr char status[] = "status";
inline constexpr char projection[] = "projection";
inline constexpr char statistics[] = "statistics";
inline constexpr char active[] = "active";
inline constexpr char l2tpCheck[] = "l2tp-check";
// IP helper and DNS
inline constexpr char routeTable[] = "route-table";
inline constexpr char createRoute[] = "create-route";
inline constexpr char deleteRoute[] = "delete-route";
inline constexpr char arpTable[] = "arp-table";
inline constexpr char adapters[] = "adapters";
inline constexpr char dnsRead[] = "dns-read";
inline constexpr char dnsSet[] = "dns-set";
inline constexpr char dnsRestore[] = "dns-restore";
// what may leave the machine beside the tunnel
inline constexpr char leakGuard[] = "leak-guard";
// what the service sends
inline constexpr char ok[] = "ok";
inline constexpr char error[] = "error";
inline constexpr char event[] = "event";
} // namespace verb

namespace field {
inline constexpr char id[] = "id";
// an error answer
inline constexpr char code[] = "code";
inline constexpr char why[] = "why";
// a dial's handle, and its state and error in a status answer and an event
inline constexpr char handle[] = "handle";
inline constexpr char state[] = "state";
inline constexpr char error[] = "error";
inline constexpr char reason[] = "reason";
// entries and credentials
inline constexpr char book[] = "book";
inline constexpr char entry[] = "entry";
inline constexpr char entryProperty[] = "entry-"; // and the property's key
inline constexpr char user[] = "user";
inline constexpr char password[] = "password";
inline constexpr char domain[] = "domain";
// the version answer
inline constexpr char version[] = "version";
inline constexpr char protocol[] = "protocol";
inline constexpr char allowed[] = "allowed"; // also the guard's addresses
inline constexpr char group[] = "group";
// projection and statistics
inline constexpr char client[] = "client";
inline constexpr char server[] = "server";
inline constexpr char sent[] = "sent";
inline constexpr char received[] = "received";
inline constexpr char connectedMs[] = "connected-ms";
// lists: "count", then one field per item with the item's number after its key
inline constexpr char count[] = "count";
inline constexpr char handleItem[] = "handle-";
inline constexpr char entryNameItem[] = "entry-name-";
inline constexpr char bookItem[] = "book-";
inline constexpr char deviceItem[] = "device-";
// IP helper and DNS
inline constexpr char route[] = "route";
inline constexpr char adapter[] = "adapter";
inline constexpr char servers[] = "servers";
// the traffic guard: the dialling user's settings, and whether it blocks now
inline constexpr char killSwitch[] = "kill-switch";
inline constexpr char ipv6[] = "ipv6";
inline constexpr char lan[] = "lan";
inline constexpr char keep[] = "keep";
inline constexpr char blocking[] = "blocking";
} // namespace field

} // namespace pxn::dial
