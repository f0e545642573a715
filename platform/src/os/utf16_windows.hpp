#pragma once
// UTF-8 <-> UTF-16 for the Windows API, which speaks UTF-16 while everything else here speaks
// UTF-8. Ill-formed input is never refused: each bad sequence becomes U+FFFD, so a caller
// always gets text it can pass on.

#include <string>
#include <string_view>

namespace platform::os {

std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace platform::os
