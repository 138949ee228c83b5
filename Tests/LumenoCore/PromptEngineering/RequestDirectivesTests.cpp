#include "PromptEngineering/SemanticValidator.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace lumeno;
using namespace lumeno::SemanticValidator;
using Kind = Directive::Kind;
using Words = std::vector<std::string>;

namespace lumeno::SemanticValidator {
void PrintTo(const Directive& d, std::ostream* os) {
    const char* kinds[] = {"prohibit", "preserve", "limit"};
    *os << "{" << kinds[static_cast<int>(d.kind)] << ", clause \"" << d.clause << "\", verb \"" << d.verb
        << "\", objectText \"" << d.objectText << "\", object [";
    for (const auto& w : d.object) *os << w << " ";
    *os << "], limit " << (d.limit ? std::to_string(*d.limit) : "none") << ", unit \"" << d.unit << "\"}";
}
void PrintTo(const Scenario& s, std::ostream* os) { *os << "{\"" << s.name << "\", " << s.outcomeStated << "}"; }
}  // namespace lumeno::SemanticValidator

namespace {

Directive preserve(std::string clause, std::string objectText, Words object) {
    return {Kind::preserve, std::move(clause), "", std::move(object), std::move(objectText), std::nullopt, ""};
}
Directive prohibit(std::string clause, std::string verb, std::string objectText, Words object) {
    return {Kind::prohibit, std::move(clause), std::move(verb), std::move(object), std::move(objectText), std::nullopt, ""};
}
Directive limit(std::string clause, std::int64_t n, std::string unit, Words object) {
    return {Kind::limit, std::move(clause), "", std::move(object), unit, n, unit};
}

const char* const sampleRequest =
    "Add a retry to the upload, but don't change the API and keep the progress bar. At most 3 retries.";

}  // namespace

TEST(RequestDirectivesTests, ClausesCutAtSentencesBulletsAndRuleWords) {
    struct Case { const char* text; Words clauses; };
    const Case cases[] = {
        {sampleRequest, {"Add a retry to the upload", "don't change the API", "keep the progress bar", "At most 3 retries"}},
        {"", {}},
        {"\n  - \n * \n\u2022\r\n", {}},
        {"- Fix the login bug.\n* Don\u2019t touch the config!", {"Fix the login bug", "Don't touch the config"}},
        {"Make sure the cache, the index and the queue stay consistent",
         {"Make sure the cache, the index and the queue stay consistent"}},
        {"Cache results, don't refetch", {"Cache results", "don't refetch"}},
        {"Ship it without breaking the tests", {"Ship it", "without breaking the tests"}},
        // Rule words are matched as prefixes.
        {"Ask for the street, address and zip", {"Ask for the street", "address and zip"}},
        {"Log in\u0001then out", {"Log in", "then out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clauses(c.text), c.clauses);
    }
}

TEST(RequestDirectivesTests, ParseReadsTheFiveForms) {
    struct Case { const char* clause; std::vector<Directive> directives; };
    const Case cases[] = {
        {"Don't mess up the header, footer and sidebar",
         {preserve("the header", "the header", {"header"}), preserve("footer", "footer", {"footer"}),
          preserve("sidebar", "sidebar", {"sidebar"})}},
        {"never add analytics or tracking",
         {prohibit("never add analytics", "add", "analytics", {"analytic"}),
          prohibit("never add tracking", "add", "tracking", {"track"})}},
        {"don't change the API", {preserve("don't change the API", "the API", {"api"})}},
        {"Don\u2019t touch the config", {preserve("Don't touch the config", "the config", {"config"})}},
        {"don't screw up the layout", {preserve("don't screw up the layout", "the layout", {"layout"})}},
        {"please never log tokens", {prohibit("please never log tokens", "log", "tokens", {"token"})}},
        {"without breaking anything",
         {prohibit("without breaking anything", "break", "existing behavior", {"exist", "behavior"})}},
        {"without changing the API or breaking the tests",
         {preserve("without changing the API", "the API", {"api"}),
          prohibit("without breaking the tests", "break", "the tests", {"test"})}},
        {"without adding telemetry", {prohibit("without adding telemetry", "add", "telemetry", {"telemetry"})}},
        {"don't touch everything", {preserve("don't touch everything", "existing behavior", {"exist", "behavior"})}},
        {"keep the header and footer unchanged",
         {preserve("keep the header", "the header", {"header"}), preserve("keep footer", "footer", {"footer"})}},
        {"keep the layout unchanged.", {preserve("keep the layout unchanged.", "the layout unchanged.", {"layout", "unchang"})}},
        {"Keep the progress bar as is", {preserve("Keep the progress bar as is", "the progress bar", {"progres", "bar"})}},
        {"at most 3 retries", {limit("at most 3 retries", 3, "retries", {"retry"})}},
        {"up to 3 retries on timeout", {limit("up to 3 retries on timeout", 3, "retries", {"retry"})}},
        {"Maximum of 10 requests", {limit("Maximum of 10 requests", 10, "requests", {"request"})}},
        {"at most 9223372036854775807 retries",
         {limit("at most 9223372036854775807 retries", INT64_MAX, "retries", {"retry"})}},
        // A number too large for an integer is no limit.
        {"at most 99999999999999999999 retries", {}},
        {"at most 9223372036854775808 retries", {}},
        // The first form that matches decides, even with nothing to say.
        {"don't", {}},
        {"keep", {}},
        {"Add a retry to the upload", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        EXPECT_EQ(parse(c.clause), c.directives);
    }
}

TEST(RequestDirectivesTests, DirectivesOfWholeRequests) {
    struct Case { const char* text; std::vector<Directive> directives; };
    const Case cases[] = {
        {sampleRequest,
         {preserve("don't change the API", "the API", {"api"}),
          preserve("keep the progress bar", "the progress bar", {"progres", "bar"}),
          limit("At most 3 retries", 3, "retries", {"retry"})}},
        {"Don't mess up the header, footer and sidebar",
         {preserve("the header", "the header", {"header"}), preserve("footer", "footer", {"footer"}),
          preserve("sidebar", "sidebar", {"sidebar"})}},
        {"Refactor the loader without changing the API or breaking the tests",
         {preserve("without changing the API", "the API", {"api"}),
          prohibit("without breaking the tests", "break", "the tests", {"test"})}},
        {"Add dark mode", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(directives(c.text), c.directives);
    }
    EXPECT_EQ(directives(sampleRequest)[1].core(), (Words{"progres", "bar"}));
    EXPECT_EQ(parse("never add analytics")[0].core(), (Words{"add", "analytic"}));
}

TEST(RequestDirectivesTests, ATrailingClauseIsNoItemAndAnAdverbIsNoVerb) {
    struct Case { const char* text; std::vector<Directive> directives; };
    const Case cases[] = {
        // A clause of its own after a comma ends the object; the directive restates the whole clause.
        {"Don't cache the user list in memory, read it from the database.",
         {prohibit("Don't cache the user list in memory, read it from the database", "cache", "the user list in memory",
                   {"user", "list", "memory"})}},
        {"don't rename the columns, the reports read them by name",
         {preserve("don't rename the columns, the reports read them by name", "the columns", {"column"})}},
        {"Keep the export format, we had outages when it changed",
         {preserve("Keep the export format, we had outages when it changed", "the export format", {"export", "format"})}},
        {"don't touch the header or the footer, the columns are used by the reports",
         {preserve("don't touch the header", "the header", {"header"}),
          preserve("don't touch the footer", "the footer", {"footer"})}},
        // The verb follows the adverb; the adverb stays in the restated clause.
        {"don't simply add a timeout or a delay",
         {prohibit("don't simply add a timeout", "add", "a timeout", {"timeout"}),
          prohibit("don't simply add a delay", "add", "a delay", {"delay"})}},
        {"never ever log tokens", {prohibit("never ever log tokens", "log", "tokens", {"token"})}},
        {"don't just change the API", {preserve("don't just change the API", "the API", {"api"})}},
        {"without even breaking the build", {prohibit("without even breaking the build", "break", "the build", {"build"})}},
        // Lists of objects still give one directive each (as the five forms above show), nouns
        // that double as verbs and noun phrases with a verb inside included.
        {"don't change the header, the search box or the files it reads",
         {preserve("don't change the header", "the header", {"header"}),
          preserve("don't change the search box", "the search box", {"search", "box"}),
          preserve("don't change the files it reads", "the files it reads", {"fil", "read"})}},
        {"don't touch the header, the part that is pinned",
         {preserve("don't touch the header", "the header", {"header"}),
          preserve("don't touch the part that is pinned", "the part that is pinned", {"part", "pinn"})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(directives(c.text), c.directives);
    }
}

TEST(RequestDirectivesTests, TestScenariosComeFromTheFirstClauseThatListsThem) {
    struct Case { const char* text; std::vector<Scenario> scenarios; };
    const Case cases[] = {
        {"Test the empty list, a single item and pagination. An empty list shows a placeholder.",
         {{"empty list", true}, {"a single item", false}, {"pagination", false}}},
        {"Tests expired token and revoked token cases", {{"expired token", false}, {"revoked token", false}}},
        {"Test that it loads. Test timeouts or retries", {{"timeouts", false}, {"retries", false}}},
        {"Test a, b, c, d, e, f and g. Test the happy path", {{"happy path", false}}},
        {"Test the case where the user has no network at all", {}},
        {"test all of it", {}},
        {"Fix the crash", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(testScenarios(c.text), c.scenarios);
    }
}

TEST(RequestDirectivesTests, RequestedAdditionIsTheWordAfterTheVerb) {
    struct Case { const char* text; std::optional<std::string> word; };
    const Case cases[] = {
        {"Add a dark mode toggle", "dark"},
        {"please IMPLEMENT some Caching", "Caching"},
        {"we should support OAuth login", "OAuth"},
        {"building a cache", std::nullopt},
        {"Fix the crash", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(requestedAddition(c.text), c.word);
    }
}

TEST(RequestDirectivesTests, ConcurrentFirstUseGivesTheSameDirectives) {
    const std::vector<Directive> expected{preserve("don't change the API", "the API", {"api"}),
                                          preserve("keep the progress bar", "the progress bar", {"progres", "bar"}),
                                          limit("At most 3 retries", 3, "retries", {"retry"})};
    std::vector<std::vector<Directive>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&result] { result = directives(sampleRequest); });
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}
