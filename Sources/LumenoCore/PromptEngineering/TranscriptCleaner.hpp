#pragma once

// Tidies what speech recognition heard before it reaches the request editor: spoken fillers and
// hesitations go, stammered repeats collapse, spacing before punctuation is mended.

#include <string>
#include <string_view>

namespace lumeno::TranscriptCleaner {

// The cleaned transcript; empty when nothing but fillers and white space was said.
std::string clean(std::string_view transcript);

}  // namespace lumeno::TranscriptCleaner
