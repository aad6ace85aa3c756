#pragma once

namespace varnel::platform {

enum class ShowMode {
  kNormal,      // shown and activated
  kNoActivate,  // shown, but the active window stays active
};

// A shell "open" request; an empty text is always a null pointer.
struct ShellRequest {
  const char16_t* verb = nullptr;
  const char16_t* file = nullptr;
  const char16_t* parameters = nullptr;
  const char16_t* directory = nullptr;
  ShowMode show = ShowMode::kNormal;
};

// Hands the request to the shell without waiting for what it starts.
// True when the shell accepted it.
bool ShellExecuteOpen(const ShellRequest& execInfo);

}  // namespace varnel::platform
