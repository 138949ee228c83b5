#pragma once

// Short definitions of the terms a request leans on (timeouts, HTTP status classes, retries,
// offline, authentication, latency, refactoring, migrations), carried with the plan so that the
// coding agent reads each term as the user meant it. A word rule: pure, and never failing.

#include <string>
#include <string_view>
#include <vector>

namespace lumeno::Definitions {

// At most five notes, one for each term the text uses, in a fixed order.
std::vector<std::string> notes(std::string_view text);

}  // namespace lumeno::Definitions
