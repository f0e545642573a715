#pragma once
// Brings an older Unicode library's UTS #46 mapping up to the current table, for the IDNA
// adapters that sit on whatever ICU the system has.

#include <string>
#include <string_view>

namespace platform::url_detail {

// Applies the changes later UTS #46 revisions made to code points Unicode 15.0 already had, so
// that ICU 72 (and older) maps them as the current table does. `in` must be well-formed UTF-8.
// Returns false, leaving `out` untouched, when nothing needs remapping (the usual case).
bool apply_uts46_remaps(std::string_view in, std::string& out);

}  // namespace platform::url_detail
