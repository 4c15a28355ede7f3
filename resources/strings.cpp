// SPDX-License-Identifier: GPL-3.0-or-later
// String table: the error texts, with ids equal to the Windows Sockets error
// numbers. The texts are the program's own, kept exactly as they have always
// read.
#include "resources/module.h"

namespace resources {

const platform::StringResource kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Permission denied."},
    {10014, "Bad address."},
    {10022, "Socket is already bound to this address."},
    {10024, "Too many open files."},
    {10035, "Requested operation would block."},
    {10036, "A blocking function is in progress."},
    {10037, "Attempted to cancel an asynchronous operation that has already completed."},
    {10038, "Specified socket descriptor is not valid for theis application."},
    {10039, "Destination address is required but none was supplied."},
    {10040, "Datagram too large to fit in buffer."},
    {10041, "Specified protocol does not match the other parameters in the call."},
    {10042, "Invalid protocol option."},
    {10043, "Specified protocol not supported by Windows Sockets implementation."},
    {10044, "Specified socket tyoe is not supported byt hte specified address family."},
    {10045, "Socket does not support the specified operation."},
    {10046, "Protocol family not supported."},
    {10047, "Specified address family is either not supported by winsock implementation or cannot be used with the indicated socket."},
    {10048, "Specified address is already in use."},
    {10049, "Specified address is not available from local machine."},
    {10050, "Problem with the network subsystem."},
    {10051, "Network cannot be reached at this time."},
    {10052, "Connection was dropped."},
    {10053, "Connection was aborted."},
    {10054, "Connection reset."},
    {10055, "Winsock is out of buffer space."},
    {10056, "Specified socket is already connected."},
    {10057, "Specified socket is not connected."},
    {10058, "Requested functionality shut down."},
    {10059, "Error 10059 : Too many references."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "Name too long."},
    {10064, "Host is down."},
    {10065, "Host is unreachable."},
    {10091, "Network subsystem is not ready yet."},
    {10092, "Winsock DLL does not support the requested protocol version."},
    {10093, "WSAStartup() not performed yet."},
    {11001, "Host not found."},
    {11002, "Not found. Try again later."},
    {11003, "A non-recoverable error occured."},
    {11004, "No information of the requested type is in the database."},
};

const std::size_t kErrorTextCount = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);

}  // namespace resources
