#pragma once

namespace varnel::platform {

inline constexpr int kShowNormal = 1;  // SW_SHOWNORMAL
inline constexpr int kShowNa = 8;      // SW_SHOWNA

// The members of a shell "open" request that the launcher fills; an empty
// text is always a null pointer.
struct ShellRequest {
  const char16_t* lpVerb = nullptr;
  const char16_t* lpFile = nullptr;
  const char16_t* lpParameters = nullptr;
  const char16_t* lpDirectory = nullptr;
  int nShow = kShowNormal;
};

// Hands the request to the shell without waiting for what it starts.
// True when the shell accepted it.
bool ShellExecuteOpen(const ShellRequest& execInfo);

}  // namespace varnel::platform
