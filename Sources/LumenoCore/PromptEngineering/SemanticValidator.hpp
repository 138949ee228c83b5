#pragma once

// The hard rules a request states in plain words ("don't touch the config", "keep the layout
// as is", "without breaking the tests", "at most 3 retries"), the test cases it names, and the
// thing it asks to add. Word rules on the request text alone: pure, and never failing — text
// that matches no rule gives no directive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::SemanticValidator {

struct Directive {
    enum class Kind {
        prohibit,  // the plan must not do the verb to the object ("never add analytics")
        preserve,  // the object must stay unchanged ("keep the API unchanged")
        limit,     // a count must not exceed a number ("at most 3 retries")
    };

    Kind kind = Kind::prohibit;
    // The request clause this directive restates; for one of several listed objects, the lead
    // words joined to that object.
    std::string clause;
    // The stem of the forbidden verb of a prohibit directive ("add", "break"); empty otherwise.
    std::string verb;
    // The content words of objectText.
    std::vector<std::string> object;
    // The object as the request wrote it ("existing behavior" for "anything", "everything"…).
    std::string objectText;
    std::optional<std::int64_t> limit;
    // The counted noun of a limit directive ("retries"); empty otherwise.
    std::string unit;

    // The words that stand for this directive when it is looked for in plan text: the verb,
    // when there is one, then the object.
    std::vector<std::string> core() const;

    bool operator==(const Directive&) const = default;
};

struct Scenario {
    // The test case as the request names it ("empty list").
    std::string name;
    // Whether the request says elsewhere what should happen in that case.
    bool outcomeStated = false;

    bool operator==(const Scenario&) const = default;
};

// The request cut into directive-sized clauses, in text order.
std::vector<std::string> clauses(std::string_view text);
// The directives one clause states; empty when it states none.
std::vector<Directive> parse(std::string_view clause);
// The directives of every clause of the request, in order.
std::vector<Directive> directives(std::string_view text);
// The test cases named by the first clause that lists them ("test the empty list, a single
// item and pagination").
std::vector<Scenario> testScenarios(std::string_view text);
// The word for what the request reports failing on, as written ("fails on timeout" → "timeout").
std::optional<std::string> failureSubject(std::string_view text);
// The word for the thing the request asks to add, as written ("Add a dark mode toggle" → "dark").
std::optional<std::string> requestedAddition(std::string_view text);

}  // namespace lumeno::SemanticValidator
