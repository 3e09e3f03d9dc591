#pragma once

#include <string_view>

// Names the calling thread as ps, top, gdb and /proc/<pid>/task/*/comm show it ("pxm-..."). The
// system keeps at most 15 characters: longer names are cut.
void setThreadName(std::string_view name);
