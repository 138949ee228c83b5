#pragma once

// Domain advice for the kinds of request that go wrong in familiar ways: motion, performance,
// visual polish, bugs and open-ended improvements. A playbook counts as local coverage when the
// run is routed, and a locally built prompt renders it.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptPlan.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lumeno::Playbook {

enum class Pace { verySlow, slow, neutral, fast };

struct PaceReading {
    Pace pace = Pace::neutral;
    // What the request asks of the motion, such as "very slow, smooth"; absent when it says nothing.
    std::optional<std::string> direction;

    bool operator==(const PaceReading&) const = default;
};

// The guidance for a request; nothing for complex requests and for ordinary feature requests.
std::optional<PlaybookGuidance> match(const RequestAnalysis& analysis, const RetrievedContext& context);
// The guidance for a short, vague "improve the X" request; nothing for anything more specific.
std::optional<PlaybookGuidance> underspecified(const RequestAnalysis& analysis);
// lowerRequest: the request text, lower-cased.
PlaybookGuidance motion(const RetrievedContext& context, std::string_view lowerRequest);
PlaybookGuidance performance(const RequestAnalysis& analysis);
PaceReading pace(std::string_view lowerText);
const PlaybookGuidance& visual();
const PlaybookGuidance& bug();

}  // namespace lumeno::Playbook
