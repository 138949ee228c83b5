#pragma once

// The rules the quality repair applies within one call: numbers nobody gave, remedies nobody
// asked for, removing tasks without breaking the dependency graph, the symptoms a request
// describes and the re-test lines they yield, confirmed requirements that merely restate them,
// suggestions to prune and withdrawn remedies kept as hypotheses. Each takes the call's shared
// texts as arguments: `searchText` is the request and its confirmed requirements, the support
// text is that plus the workspace material. Pure, and never failing.

#include "PromptPlan.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::PromptQuality::RepairRules {

// A step that prescribes a remedy: it opens with a remedy verb.
inline constexpr std::string_view remedyPattern =
    "(?i)^(?:add|integrate|introduce|enforce|replace|enable|implement|encrypt|update|upgrade|adopt|migrate|use|"
    "configure|cache|index|rebuild|reindex|create|install|switch|parallelize|batch|adjust|tune|optimi[sz]e|regularly)\\b";
// Words that soften a suggestion into an option.
inline constexpr std::string_view hedgePattern =
    "(?i)\\b(?:consider|optional(?:ly)?|could|may|might|perhaps|possibly|if needed|if appropriate|for example|for "
    "instance|such as|can also|you can)\\b|e\\.g\\.";
inline constexpr std::string_view fixPattern = "(?i)\\b(?:fix|fixes|resolve|repair|correct|address)\\b";

// Some number with a unit in the text is not found in the support text (case-insensitively).
bool unsupportedMetric(std::string_view text, std::string_view supportText);
bool isFixStep(std::string_view text);
// The text matches the pattern and does not merely ask to use evidence ("Use profiling to…").
bool prescribes(std::string_view text, std::string_view pattern);
// The text opens with remedy verbs the request uses, and every object word occurs in the request.
bool explicitlyRequested(std::string_view text, std::string_view searchText);
// Some remedy word of the text starts a phrase the request did not ask for.
bool hasUnrequestedRemedy(std::string_view text, std::string_view searchText);

// Removes the matching tasks, saves their titles to the remedy candidates, and hands each
// removed task's own dependencies to the tasks that depended on it (one level).
void removeTasks(PromptPlan& plan, const std::function<bool(const PlanTask&)>& predicate,
                 std::vector<std::string>& remedyCandidates);

// The phrases of the request that describe observed misbehaviour, in order, repeats kept.
std::vector<std::string> symptoms(const RequestAnalysis& analysis);
// Some "break" of the text reports something broken: one that no negation ("don't break",
// "doesn't break", "without breaking", "not break", "never break") makes a rule about what
// must keep working. Plain containment, as the bug signal reads "break" ("breakage" counts).
bool reportsBreakage(std::string_view text);
// The form in which a symptom is named in the reproduction step.
std::string symptomName(std::string_view symptom, bool databaseSignal);
// The detail already covers the symptom.
bool symptomCovered(std::string_view symptom, std::string_view detail);
// The entries that replace one of the plan's confirmed requirements: whole, cut back to the
// clauses that add something beyond the symptoms and the user's own requirements, or none.
std::vector<std::string> splitConfirmedRequirement(const std::string& entry, const std::vector<std::string>& symptoms,
                                                   const std::vector<std::string>& userRequirements);

// A suggestion that only restates directives or the reported behaviour.
bool prunesSuggestion(std::string_view suggestion, std::string_view searchText);
// The withdrawn remedies worth offering as hypotheses, in order.
std::vector<std::string> hypothesisCandidates(const std::vector<std::string>& candidates, bool concurrentTimeout,
                                              const PromptPlan& plan);
// The criteria without repeated claims that the same preserved object stays unchanged.
std::vector<std::string> preservationFilter(const std::vector<std::string>& criteria,
                                            const std::vector<std::string>& preserveObjects);

}  // namespace lumeno::PromptQuality::RepairRules
