// What the harness self-test and its probe program agree on.
#pragma once

namespace e2e {

inline constexpr wchar_t kProbeBox[] = L"box";
inline constexpr wchar_t kProbeReport[] = L"report";
inline constexpr wchar_t kProbeCaption[] = L"Harness probe";
inline constexpr wchar_t kProbeText[] = L"Answer me";
inline constexpr wchar_t kProbeUnset[] = L"(unset)";

}  // namespace e2e
