#pragma once

#include <string>

namespace varnel::caller {

// Whether the reason that the launcher gave for not opening the ICMP
// service, in the system's words, is a refusal (EPERM or EACCES; on Windows
// ERROR_ACCESS_DENIED), which the caller's rights can mend; any other
// (EMFILE, ENOBUFS, EAFNOSUPPORT, …) is the launcher's failure. Each
// system's caller file defines it.
bool IsRefusal(const std::string& reason);

}  // namespace varnel::caller
