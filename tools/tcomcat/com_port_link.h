// The COM port option between the bridge and a connection: tcomcat as an
// rfc2217 server (tcp-listen:PORT,rfc2217) to a client and the serial line
// on the other side, or as a client of one (tcp:HOST:PORT,rfc2217).
//
// As a server, the client's link is wrapped: the bridge reads the client's data with
// Telnet undone and writes the line's with IAC doubled, while the option
// answers the client's commands and sets the line. The line's link is
// wrapped only to count what reaches the device: the client is read again
// only once everything it sent before has been written to the device, so a
// setting it changes next applies after its data, as it meant.
//
// The line is put back as the client found it when the client's link goes.
#ifndef TCOMCAT_COM_PORT_LINK_H
#define TCOMCAT_COM_PORT_LINK_H

#include <memory>
#include <optional>
#include <string>

#include "link.h"
#include "serial_line.h"

namespace tcomcat {

// Replaces `client` and `line` (the link of `serial`) by their wrapped
// forms. `serial` outlives both. `signature` is what a client asking for
// ours is told.
void SpeakComPort(std::unique_ptr<Link> &client, std::unique_ptr<Link> &line, SerialLine &serial,
                  std::string signature);

// tcp:HOST:PORT,rfc2217: replaces `server`, the link of a connection to an
// rfc2217 server, by one that speaks Telnet to it and asks for `wanted`, if
// given. A setting the line did not take is said on standard error, after
// `who`.
void SpeakComPortClient(std::unique_ptr<Link> &server, std::optional<LineState> wanted, std::string who);

} // namespace tcomcat

#endif
