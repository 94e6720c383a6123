// Where a centred window goes, kept apart from Win32 so it is tested natively.
#pragma once

#include <cstdint>

namespace webview {

// floor((screen - window) / 2): the difference is taken on 64-bit unsigned
// values and halved with a logical shift; the low 32 bits are the signed
// coordinate, so a window larger than the screen gets a negative one and an
// odd negative difference rounds down (-87 gives -44).
std::int32_t CentredCoordinate(std::uint64_t screen, std::uint64_t window);

}  // namespace webview
