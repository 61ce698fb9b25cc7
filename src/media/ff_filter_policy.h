// Which filters a user's filter chain (-vf) may hold: none that reads or writes files,
// loads plugins or talks to the network, no source filter, and only filters the loaded
// libavfilter knows.
#pragma once

#include <string>

namespace kv {

// Throws std::runtime_error naming the first filter of desc that is refused or unknown
// ("The filter 'movie' is not allowed", "No such filter: 'x'"), or an empty name
// ("Invalid filter chain: '<desc>'").
void CheckUserFilters(const std::string& desc);

} // namespace kv
