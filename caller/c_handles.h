#pragma once

#include <new>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "varnel/caller_c.h"
#include "varnel/ping_call.h"

// Behind the handle: a PingResult. No exception leaves a C function.
struct varnel_result {
  varnel::caller::PingResult ping;
};

// Behind the handle: the source of the stop tokens that its calls take.
struct varnel_stop {
  std::stop_source source;
};

// What the C functions share, in the files that each hold some of them.
namespace varnel::caller::c_interface {

inline std::optional<varnel::caller::LauncherErrors> ErrorsFromC(int errors) {
  switch (errors) {
    case VARNEL_ERRORS_PASS_THROUGH:
      return varnel::caller::LauncherErrors::kPassThrough;
    case VARNEL_ERRORS_CAPTURE:
      return varnel::caller::LauncherErrors::kCapture;
    case VARNEL_ERRORS_DISCARD:
      return varnel::caller::LauncherErrors::kDiscard;
  }
  return std::nullopt;
}

inline std::optional<varnel::caller::AddressFamily> FamilyFromC(int family) {
  if (family < VARNEL_FAMILY_ANY || family > VARNEL_FAMILY_IPV6) return std::nullopt;
  return static_cast<varnel::caller::AddressFamily>(family);
}

inline std::stop_token TokenOf(const varnel_stop* stop) {
  return stop ? stop->source.get_token() : std::stop_token();
}

// Why `hosts` cannot be read, or "" when they can.
inline std::string HostsError(const char* const* hosts, std::size_t count) {
  if (count > 0 && !hosts) return "hosts is NULL";
  for (std::size_t i = 0; i < count; ++i) {
    if (!hosts[i]) return "host " + std::to_string(i) + " is NULL";
  }
  return "";
}

// A new result holding what `ping` gives; NULL only when memory runs out.
// No exception leaves: any other is the result's failure.
template <typename Ping>
varnel_result* NewResult(const Ping& ping) {
  auto* result = new (std::nothrow) varnel_result;
  if (!result) return nullptr;
  try {
    result->ping = ping();
  } catch (const std::bad_alloc&) {
    delete result;
    return nullptr;
  } catch (const std::exception& e) {
    result->ping = {};
    result->ping.status = varnel::caller::Status::kCannotStart;
    result->ping.error = e.what();
  }
  return result;
}

}  // namespace varnel::caller::c_interface
