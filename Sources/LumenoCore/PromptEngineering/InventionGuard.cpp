#include "PromptEngineering/InventionGuard.hpp"

#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace lumeno::InventionGuard {

namespace {

const std::string kDemotedNotice =
    "Removed unsupported specifics from generated instructions and moved them to optional suggestions: ";
const std::string kUnverifiedNotice = "Unsupported specifics were removed: ";
const std::string kSuggestedOnlyNotice = "Unsupported specifics remain only in the optional suggestions: ";

// Patterns built from model text are compiled per call rather than through the shared cache:
// the cache keeps every pattern for the life of the process, and model output never repeats.
bool searchOnce(std::string_view text, const std::string& pattern, bool caseInsensitive = false) {
    return text::Regex(pattern, caseInsensitive).matches(text);
}

bool isSupported(const std::string& term, std::string_view sources) {
    if (text::contains(term, "/")) return text::containsCaseInsensitive(sources, term);
    text::Regex wholeWord("(?i)(?<![A-Za-z0-9_])" + text::escapePattern(term) + "(?![A-Za-z0-9_])");
    if (!wholeWord.valid()) return text::containsCaseInsensitive(sources, term);
    return wholeWord.matches(sources);
}

std::vector<std::string> firstFive(const std::vector<std::string>& items) {
    return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, items.size()))};
}

// Whether the list holds the specific in some letter case, as `unique` compares them.
bool holdsSpecific(const std::vector<std::string>& items, const std::string& specific) {
    const std::string key = text::lower(specific);
    return std::any_of(items.begin(), items.end(), [&](const std::string& item) { return text::lower(item) == key; });
}

std::vector<std::string> unique(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& item : items)
        if (seen.insert(text::lower(item)).second) out.push_back(item);
    return out;
}

bool isNumericValue(const std::string& specific) {
    static const text::Regex numeric("^(?:\\d+(?:\\.\\d+)?(?:ms|s|px|%|mb|gb|kb)?|[1-5]xx)$", true);
    return numeric.matches(specific);
}

// An integer the text itself explains: "retry after 2 seconds", or the marker of a numbered item.
bool isExplainedInteger(const std::string& candidate, std::string_view tested) {
    const std::string literal = text::escapePattern(candidate);
    if (searchOnce(tested, "\\bafter\\s+" + literal + "\\b", true)) return true;
    text::Regex marker("^\\s*" + literal + "[.)]\\s", true);
    for (const auto& line : text::split(tested, "\n"))
        if (!line.empty() && marker.matches(line)) return true;
    return false;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& items) {
    to.insert(to.end(), items.begin(), items.end());
}

std::string taskLine(const ModelPlan::Task& task) {
    std::vector<std::string> parts;
    if (!task.title.empty()) parts.push_back(task.title);
    if (!task.detail.empty()) parts.push_back(task.detail);
    return text::join(parts, " — ");
}

}  // namespace

const std::set<std::string, std::less<>>& ignored() {
    static const std::set<std::string, std::less<>> words{"e.g", "i.e", "etc", "vs", "a.k.a"};
    return words;
}

std::vector<std::string> Result::notices() const {
    std::vector<std::string> out;
    if (!demoted.empty()) {
        std::vector<std::string> firstTwo(demoted.begin(), demoted.begin() + std::min<std::size_t>(2, demoted.size()));
        out.push_back(kDemotedNotice + text::join(firstTwo, "; "));
    }
    std::vector<std::string> removed;
    std::copy_if(unverified.begin(), unverified.end(), std::back_inserter(removed),
                 [&](const std::string& specific) {
                     return std::find(suggestedOnly.begin(), suggestedOnly.end(), specific) == suggestedOnly.end();
                 });
    if (!removed.empty()) out.push_back(kUnverifiedNotice + text::join(firstFive(removed), ", ") + ".");
    if (!suggestedOnly.empty()) out.push_back(kSuggestedOnlyNotice + text::join(firstFive(suggestedOnly), ", ") + ".");
    return out;
}

bool Result::hasViolations() const { return !demoted.empty() || !unverified.empty(); }

std::vector<std::string> sources(const RequestAnalysis& analysis, const RetrievedContext& context) {
    std::vector<std::string> out{analysis.searchText(), context.workspaceName};
    append(out, context.languages);
    append(out, context.frameworks);
    append(out, context.notes);
    for (const auto& component : context.components) {
        out.push_back(component.name);
        out.push_back(component.path);
        append(out, component.files);
        append(out, component.symbols);
        append(out, component.routes);
    }
    return out;
}

std::vector<std::string> unsupportedSpecifics(std::string_view text, std::string_view sources,
                                              const std::set<std::int64_t>& allowedNumbers) {
    const std::vector<std::string> candidates = RequestAnalysis::keyTermsIn(text);
    std::vector<std::string> out;
    for (const auto& candidate : candidates) {
        // Of "UserService" and "UserService.ts" only the longer one is judged.
        bool inLonger = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& other) {
            return other != candidate && text::containsCaseInsensitive(other, candidate);
        });
        if (inLonger) continue;
        if (ignored().contains(text::lower(candidate))) continue;
        if (isSupported(candidate, sources)) continue;
        // Checked parsing: a number too large for an integer is an invented number like any other.
        std::optional<std::int64_t> integer = text::parseInt(candidate);
        if (!integer) {
            out.push_back(candidate);
            continue;
        }
        if (allowedNumbers.contains(*integer)) continue;
        if (isExplainedInteger(candidate, text)) continue;
        out.push_back(candidate);
    }
    return out;
}

Result apply(const ModelPlan& plan, const RequestAnalysis& analysis, const RetrievedContext& context,
             const std::set<std::int64_t>& allowedNumbers) {
    const std::string support = text::join(sources(analysis, context), "\n");
    Result result{plan, {}, {}, {}};
    ModelPlan& guarded = result.plan;
    std::vector<std::string>& demoted = result.demoted;
    std::vector<std::string>& unverified = result.unverified;

    auto specifics = [&](std::string_view line) { return unsupportedSpecifics(line, support, allowedNumbers); };
    // Facts are the names among the specifics; numbers, units and status classes are tolerated.
    auto unsupportedFacts = [&](std::string_view line) {
        std::vector<std::string> facts = specifics(line);
        std::erase_if(facts, isNumericValue);
        return facts;
    };
    auto keepOrDemote = [&](std::vector<std::string>& items, bool lenientValues) {
        std::vector<std::string> kept;
        for (auto& item : items) {
            RunCancellation::check();
            std::vector<std::string> found = lenientValues ? unsupportedFacts(item) : specifics(item);
            if (found.empty()) {
                kept.push_back(std::move(item));
                continue;
            }
            demoted.push_back(item);
            append(unverified, found);
        }
        items = std::move(kept);
    };

    if (auto found = specifics(guarded.objective); !found.empty()) {
        demoted.push_back(guarded.objective);
        append(unverified, found);
        guarded.objective = analysis.intent;
    }
    if (auto found = specifics(guarded.role); !found.empty()) {
        append(unverified, found);
        guarded.role.clear();
    }
    if (guarded.exampleReport) {
        if (auto found = specifics(*guarded.exampleReport); !found.empty()) {
            append(unverified, found);
            guarded.exampleReport.reset();
        }
    }
    keepOrDemote(guarded.confirmedRequirements, false);
    keepOrDemote(guarded.constraints, false);
    keepOrDemote(guarded.missingInformation, false);

    // A suggestion stays in the plan with its specifics: they were not removed.
    const auto suggestionsBegin = static_cast<std::ptrdiff_t>(unverified.size());
    for (const auto& suggestion : guarded.suggestedDecisions) append(unverified, unsupportedFacts(suggestion));
    const auto suggestionsEnd = static_cast<std::ptrdiff_t>(unverified.size());

    std::erase_if(guarded.codeReferences, [&](const ModelPlan::Reference& reference) {
        std::vector<std::string> found = specifics(reference.symbol.value_or("") + " " + reference.reason);
        append(unverified, found);
        return !found.empty();
    });

    std::set<std::string> removed;
    for (const auto& task : guarded.tasks) {
        std::vector<std::string> found = unsupportedFacts(task.title + " " + task.detail);
        if (found.empty()) continue;
        removed.insert(task.id);
        demoted.push_back(taskLine(task));
        append(unverified, found);
    }
    // A task that builds on a removed one cannot stand either; passes repeat so that a
    // dependant listed before the task it depends on is still caught.
    std::vector<bool> isRemoved(guarded.tasks.size());
    for (std::size_t i = 0; i < guarded.tasks.size(); ++i) isRemoved[i] = removed.contains(guarded.tasks[i].id);
    for (bool changed = !removed.empty(); changed;) {
        changed = false;
        for (std::size_t i = 0; i < guarded.tasks.size(); ++i) {
            const auto& task = guarded.tasks[i];
            if (isRemoved[i]) continue;
            bool dependsOnRemoved = std::any_of(task.dependsOn.begin(), task.dependsOn.end(),
                                                [&](const std::string& id) { return removed.contains(id); });
            if (!dependsOnRemoved) continue;
            isRemoved[i] = true;
            removed.insert(task.id);
            demoted.push_back(taskLine(task));
            changed = true;
        }
    }
    std::erase_if(guarded.tasks, [&](const ModelPlan::Task& task) { return removed.contains(task.id); });

    keepOrDemote(guarded.successCriteria, true);
    keepOrDemote(guarded.verificationSteps, true);

    demoted = unique(demoted);
    const std::vector<std::string> existing = guarded.suggestedDecisions;
    for (const auto& line : demoted) {
        bool present = std::any_of(existing.begin(), existing.end(), [&](const std::string& suggestion) {
            return text::equalsCaseInsensitive(suggestion, line);
        });
        if (!present) guarded.suggestedDecisions.push_back(line);
    }
    const std::vector<std::string> suggested(unverified.begin() + suggestionsBegin, unverified.begin() + suggestionsEnd);
    std::vector<std::string> removedSpecifics(unverified.begin(), unverified.begin() + suggestionsBegin);
    removedSpecifics.insert(removedSpecifics.end(), unverified.begin() + suggestionsEnd, unverified.end());
    unverified = unique(unverified);
    for (const auto& specific : unverified)
        if (holdsSpecific(suggested, specific) && !holdsSpecific(removedSpecifics, specific))
            result.suggestedOnly.push_back(specific);
    return result;
}

}  // namespace lumeno::InventionGuard
