#pragma once

#include "platform/Ras.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pxn {

// A phonebook entry as a pppd peer (options) file: the options pppd needs, and
// the entry's properties in comment lines this writer owns, so that reading the
// entry back gives exactly what was set.
namespace PppPeerFile {

// The server address goes into the pty command, which pppd runs through a
// shell: only an IPv4 or IPv6 literal or a plain host name passes.
bool isSafeServerAddress(const QString& server, QString* why = nullptr);

// One word in pppd's option syntax, quoted so that pppd reads it back unchanged.
// Bytes that could end the word or the line are escaped.
QByteArray quotedWord(const QByteArray& word);

// Whether the entry is dialled through pptp; false for L2TP-only entries.
bool usesPptp(const RasEntryProperties& properties);

// The peer file. The pppd options in it are those a dial gives pppd, with the
// server at dialAddress (the entry's own address when empty).
QByteArray text(const RasEntryProperties& properties, const QString& pptpProgram,
                const QString& dialAddress = {});
// nullopt (with the reason) for a file this writer did not write or a damaged one.
std::optional<RasEntryProperties> parse(const QByteArray& text, QString* why = nullptr);

} // namespace PppPeerFile

} // namespace pxn
