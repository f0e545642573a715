#pragma once
// Diagnostic lines on standard error: the process's only log. The Windows program is windowed,
// so its lines are seen only where standard error was redirected; no console is ever opened.

#include <string_view>

namespace platform {

// Writes `text` and one line feed (never CR LF) in one piece, so lines from several threads do
// not interleave, and flushes them.
void write_diagnostic_line(std::string_view text);

}  // namespace platform
