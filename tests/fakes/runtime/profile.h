// One profile folder, several environments, as the runtime allows them: the
// browser process group of a user data folder belongs to the process that
// started it. A second environment on the same folder with other options
// fails with 0x8007139F; one made while the old group's process is still
// ending (a quick restart) meets 0x800700AA, busy, for as long as that lasts
// (reported: feedback tracker issues 2065 and 1855). Shared between the
// shell's processes through a named file mapping per folder.
#pragma once

#include <windows.h>

namespace runtime_double {

inline constexpr HRESULT kProfileOtherOptions = static_cast<HRESULT>(0x8007139f);  // ERROR_INVALID_STATE
inline constexpr HRESULT kProfileBusy = static_cast<HRESULT>(0x800700aa);          // ERROR_BUSY

// The environment creation's answer for `userDataFolder` (null or empty: the
// runtime's default folder, not modelled) with options given or not: S_OK,
// or one of the codes above, which the completion then carries. Claims the
// folder for this process when nobody living holds it.
HRESULT ClaimProfileFolder(const wchar_t* userDataFolder, bool optionsGiven);

// The process is ending (its detach): a folder it holds is busy until it has gone.
void ProfileFolderEnding();

}  // namespace runtime_double
