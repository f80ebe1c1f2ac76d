// Reading the DJ's files without ever hanging on one.
//
// Folders given to the app may hold anything: a named pipe called like a song,
// a link to a device. Every reader of the DJ's files opens them here: the open
// never blocks, and only a regular file (checked on the opened descriptor, so
// nothing swapped in between slips through) is handed on.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

// The descriptor of `pfad` opened for reading (close-on-exec, blocking reads
// again), or -1 with errno set: EISDIR for a folder, EINVAL for anything else
// that is not a regular file (pipe, device, socket), the open's own errno
// otherwise.
int oeffne_datei(const std::string& pfad);

// The whole content of a regular file; none with errno set as above.
std::optional<std::string> lies_datei_ganz(const std::string& pfad);

// German text of an errno from oeffne_datei ("keine normale Datei" for EINVAL).
std::string datei_fehlertext(int fehler);

}  // namespace kelvo
