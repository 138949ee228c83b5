/*
 * Checks the rules that compare one line of a generated plan with the user's request. The request
 * is analysed into a RequestProfile, optionally together with workspace context, and check returns
 * either nothing or a single Finding that removes, demotes or rewrites the line. The kind of list
 * the line stands in matters, so the same clause often appears twice with different results. The
 * tables compare whole findings, so changing the wording of a reason breaks them too.
 */
#include "PromptEngineering/ClauseConflictRules.hpp"

#include <gtest/gtest.h>

namespace lumeno::SemanticValidator {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Finding. It makes a failed comparison print the severity as a number, with both texts.
void PrintTo(const Finding& finding, std::ostream* os) {
    *os << static_cast<int>(finding.severity) << " \"" << finding.reason << "\" \"" << finding.replacement << "\"";
}
}  // namespace lumeno::SemanticValidator

using namespace lumeno;
using namespace lumeno::SemanticValidator;
using Severity = Finding::Severity;

namespace {

// An empty finding means that the clause passes every rule.
struct Case {
    const char* request;
    const char* clause;
    ListKind kind;
    std::optional<Finding> finding;
};

// The replacement stays empty for removals and demotions; only rewrites carry one.
Finding removed(std::string reason) { return {Severity::remove, std::move(reason), {}}; }
Finding demoted(std::string reason) { return {Severity::demote, std::move(reason), {}}; }

// Builds the profile anew for each case, so no case depends on another. Without a context, only
// the request itself can justify what a clause says.
void expectFindings(const std::vector<Case>& cases, const std::optional<RetrievedContext>& context = std::nullopt) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " | " + c.clause);
        const auto profile = RequestProfile::of(RequestAnalysis(c.request), context);
        EXPECT_EQ(check(profile, c.clause, c.kind), c.finding);
    }
}

// One sentence forbids two things, and the reasons name just the one that was broken: "Never add
// analytics" or "Never add tracking".
const char* kNoAnalytics = "Never add analytics or tracking";
const char* kKeepQueue = "Keep the upload queue unchanged";
// States the condition for retrying, while kAddRetries gives none. The exclusive rules remove a
// clause that misses the timeout but only demote one that adds a condition to kAddRetries.
const char* kRetryOnTimeout = "Add retries when the upload fails with a timeout";
const char* kAddRetries = "Add retries to the upload";
const char* kTestCases = "Test the empty list and a single item";

}  // namespace

// Renaming the API breaks "Don't change the API", but the same clause passes once it also says to
// keep it working. In a rewrite only the number changes: with a limit of 3, "Retry up to 5 times"
// becomes "Retry up to 3 times", and a count that is already 3 gives no finding.
// 9223372036854775807 is the largest signed 64-bit integer and still works as a limit; one more,
// and the limit yields no finding.
TEST(ClauseConflictRules, DirectiveRules) {
    expectFindings({
        {kNoAnalytics, "Add analytics events to the checkout flow", ListKind::task,
         removed("contradicts \"Never add analytics\"")},
        {kNoAnalytics, "Do not add analytics events", ListKind::task, std::nullopt},  // negated
        {kNoAnalytics, "Add a tracking pixel", ListKind::criterion, removed("contradicts \"Never add tracking\"")},
        {"Don't change the API", "Rename the API endpoint for users", ListKind::task,
         removed("changes something the request says to keep (\"Don't change the API\")")},
        {"Don't change the API", "Rename the API endpoint but keep it working", ListKind::task, std::nullopt},
        // A3 acts on outcome lists only, and only when the mechanism follows the kept object.
        {kKeepQueue, "The upload queue shows a retry counter after failures", ListKind::criterion,
         removed("describes new behavior for something the request says to keep (\"Keep the upload queue "
                 "unchanged\")")},
        {kKeepQueue, "The upload queue shows a retry counter after failures", ListKind::task, std::nullopt},
        {kKeepQueue, "Retry the upload queue items on failure", ListKind::criterion, std::nullopt},
        // A4 rewrites retry counts, negated clauses included, and no other limit.
        {"At most 3 retries.", "Retry up to 5 times before failing", ListKind::verification,
         Finding{Severity::rewrite, "used 5 times where the request limits it to 3 retries",
                 "Retry up to 3 times before failing"}},
        {"At most 3 retries.", "Never go beyond 5 retries", ListKind::constraint,
         Finding{Severity::rewrite, "used 5 retries where the request limits it to 3 retries",
                 "Never go beyond 3 retries"}},
        {"At most 3 retries.", "Retry up to 3 times", ListKind::verification, std::nullopt},
        {"At most 3 workers.", "Retry up to 5 times", ListKind::verification, std::nullopt},
        // A limit at the edge of the integer range neither overflows nor rewrites a smaller count wrongly.
        {"At most 9223372036854775807 retries.", "Retry 5 times", ListKind::task,
         Finding{Severity::rewrite, "used 5 times where the request limits it to 9223372036854775807 retries",
                 "Retry 9223372036854775807 times"}},
        {"At most 9223372036854775808 retries.", "Retry 99999999999999999999 times", ListKind::task, std::nullopt},
    });
}

// One line of the plan is read once for all the request's rules, and still meets them in their
// order: the finding is that of the first rule it breaks, however many rules come before.
TEST(ClauseConflictRules, ALineMeetsManyRulesInTheirOrder) {
    std::string request;
    // Adds 600 directives ahead of the two that most of the checks below are about.
    for (int i = 0; i < 300; ++i) request += "Keep tab" + std::to_string(i) + " unchanged. At most 3 retries. ";
    request += "Never add analytics. Don't change the cart. ";
    const auto profile = RequestProfile::of(RequestAnalysis(request), std::nullopt);
    // The line breaks both the retry limit and the ban on analytics. The limit comes first in the
    // request, so its rewrite is the only finding, and the analytics stay in the replacement.
    EXPECT_EQ(check(profile, "Add analytics to the cart and retry 5 times", ListKind::task),
              (Finding{Severity::rewrite, "used 5 times where the request limits it to 3 retries",
                       "Add analytics to the cart and retry 3 times"}));
    // With the count at 3 the limit is met, and the next broken rule decides.
    EXPECT_EQ(check(profile, "Add analytics to the cart and retry 3 times", ListKind::task),
              removed("contradicts \"Never add analytics\""));
    // The request's order counts, not the clause's: "cart" is named first here, but "Keep tab7
    // unchanged" comes earlier in the request.
    EXPECT_EQ(check(profile, "Rename the cart and tab7", ListKind::task),
              removed("changes something the request says to keep (\"Keep tab7 unchanged\")"));
    EXPECT_EQ(check(profile, "Rename the cart", ListKind::task),
              removed("changes something the request says to keep (\"Don't change the cart\")"));
    // Naming kept things without changing them, at exactly the allowed count, breaks nothing.
    EXPECT_EQ(check(profile, "Use tab7 and tab8 with 3 retries", ListKind::task), std::nullopt);
}

// An "only" in the clause is measured against the request. "Retry only on a timeout" repeats the
// stated condition and passes, and an "only" in the request itself lets "once only" through. New
// conditions are demoted, and the reason names at most three new words here: "large and slow
// remote files" gives large, slow and remote, without "fil". Status classes such as 5xx are
// demoted in a criterion unless the request names them.
TEST(ClauseConflictRules, ExclusiveConditionAndStatusClassRules) {
    expectFindings({
        {kRetryOnTimeout, "Retry only on 5xx responses", ListKind::criterion,
         removed("narrows the behavior to 5xx, which the request did not say")},
        {kRetryOnTimeout, "Retry only on network errors", ListKind::criterion,
         removed("restricts the behavior without covering \"timeout\", which the request is about")},
        {kRetryOnTimeout, "Retry only on a timeout", ListKind::task, std::nullopt},
        {kAddRetries, "Retry the upload once only", ListKind::criterion,
         removed("turns a reported condition into an exclusive rule the request did not state")},
        {"Add retries to the upload only", "Retry the upload once only", ListKind::criterion, std::nullopt},
        // The novel words are named as the rules compare them: stemmed.
        {kAddRetries, "Retry only for large files", ListKind::constraint,
         demoted("adds an exclusive condition (large, fil) that the request did not give")},
        {kAddRetries, "Retry only for large and slow remote files", ListKind::constraint,
         demoted("adds an exclusive condition (large, slow, remote) that the request did not give")},
        {kAddRetries, "Retry only for large files", ListKind::task, std::nullopt},
        // A hedged suggestion skips the exclusive and status rules; a criterion does not.
        {kAddRetries, "Consider retrying only for large files", ListKind::suggestion, std::nullopt},
        {kAddRetries, "Consider retrying only for large files", ListKind::criterion,
         demoted("adds an exclusive condition (large, fil) that the request did not give")},
        {kAddRetries, "Retry 5xx and 429 responses", ListKind::criterion,
         demoted("states a rule for 5xx, 429 that the request did not give")},
        {kAddRetries, "Do not retry 4xx responses", ListKind::criterion, std::nullopt},
        {kAddRetries, "Retry 5xx responses", ListKind::suggestion, std::nullopt},
        {"Add retries to the upload on 5xx", "Retry 5xx responses", ListKind::criterion, std::nullopt},
        // Clauses that mention no directive term never reach these rules.
        {kAddRetries, "Log only 5xx responses", ListKind::criterion, std::nullopt},
    });
}

// kTestCases yields two cases, "empty list" and "a single item", and asks only for tests of them.
// Giving such a case a result, like a placeholder, is removed, even behind "Verify that". Merely
// verifying that it renders passes, as does saying what must not appear.
TEST(ClauseConflictRules, UntestedScenarioRule) {
    expectFindings({
        {kTestCases, "Show a placeholder for the empty list", ListKind::task,
         removed("prescribes an outcome for the \"empty list\" case, which the request only asks to test")},
        {kTestCases, "Verify that the empty list shows a placeholder", ListKind::verification,
         removed("prescribes an outcome for the \"empty list\" case, which the request only asks to test")},
        {kTestCases, "Verify the empty list renders", ListKind::verification, std::nullopt},
        {kTestCases, "The single item is handled gracefully", ListKind::criterion,
         removed("prescribes an outcome for the \"a single item\" case, which the request only asks to test")},
        {kTestCases, "Tests verify the single item is handled gracefully", ListKind::criterion, std::nullopt},
        {kTestCases, "The empty list must not show a spinner", ListKind::criterion, std::nullopt},
        {"Test the empty list. An empty list shows a placeholder.", "Show a placeholder for the empty list",
         ListKind::task, std::nullopt},  // the request states the outcome itself
        {"Test the empty list with 10 items", "Show a placeholder for 10 items in the empty list", ListKind::task,
         std::nullopt},  // the clause repeats a number of the request
    });
}

// The reason lists each technology that neither source mentions, so Redis and Kafka are reported
// together. Negation does not excuse a clause here: "Do not move the API to GraphQL" still brings
// in GraphQL.
TEST(ClauseConflictRules, TechnologyRuleKnowsTheRequestAndTheWorkspace) {
    expectFindings({
        {"Speed up the checkout page", "Cache responses in Redis and Kafka", ListKind::task,
         removed("introduces Redis, Kafka, which neither the request nor the workspace mentions")},
        {"Speed up the checkout page with Redis", "Cache responses in Redis", ListKind::task, std::nullopt},
        {"Don't change the API", "Do not move the API to GraphQL", ListKind::task,
         removed("introduces GraphQL, which neither the request nor the workspace mentions")},
    });
    // The request does not mention Redis, so the clause passes only because the workspace lists it
    // as a framework.
    RetrievedContext context;
    context.frameworks = {"Redis"};
    expectFindings({{"Speed up the checkout page", "Cache responses in Redis", ListKind::task, std::nullopt}}, context);
}
