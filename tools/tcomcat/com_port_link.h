// tcp-listen:PORT,rfc2217: the COM port option between a client and the
// serial line on the other side of the bridge.
//
// The client's link is wrapped: the bridge reads the client's data with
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
#include <string>

#include "link.h"
#include "serial_line.h"

namespace tcomcat {

// Replaces `client` and `line` (the link of `serial`) by their wrapped
// forms. `serial` outlives both. `signature` is what a client asking for
// ours is told.
void SpeakComPort(std::unique_ptr<Link> &client, std::unique_ptr<Link> &line, SerialLine &serial,
                  std::string signature);

} // namespace tcomcat

#endif
