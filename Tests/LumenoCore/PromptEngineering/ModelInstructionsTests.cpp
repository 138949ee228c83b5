/*
 * Pins the text of the prompt that OptimizationRequest::modelPrompt produces, since the wording,
 * order and spacing are what the model sees. The moderate tier gets a compact form, the simple and
 * complex tiers a full one; both run from fixed rules through settings and an example to the JSON
 * shape, and end with the tagged data blocks. Tests search for joined fragments on purpose of
 * catching a changed line break between two parts. The helpers cut out a section where a whole
 * section is compared.
 */
#include "PromptEngineering/ModelInstructions.hpp"

#include "PromptEngineering/LLMProvider.hpp"
#include "Text/Text.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

// Leaves the optional draft, the corrective instruction, answers and context unset, so a block or
// sentence tied to one of them appears just when a test sets it.
OptimizationRequest makeRequest(const std::string& text, OptimizationTier tier, TaskType type = TaskType::other) {
    OptimizationRequest request;
    request.analysis.text = text;
    request.analysis.taskType = type;
    request.tier = tier;
    return request;
}

// The part of the prompt after the JSON shape: the tagged data blocks and the closing marker.
std::string dataBlocksOf(const std::string& prompt) {
    // The example stands before the shape, so the search starts at the shape and takes the first
    // blank line after it. This relies on the shape itself holding no blank line; the offset of 2
    // skips the two newlines.
    const auto shape = prompt.find("JSON shape: ");
    const auto blocks = prompt.find("\n\n", shape);
    return prompt.substr(blocks + 2);
}

// A missing start marker yields a readable placeholder, which then shows up in the failed
// comparison. If the end marker is missing, the count is larger than what is left and substr
// returns the rest of the text.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const auto start = text.find(from);
    if (start == std::string::npos) return "<missing " + from + ">";
    const auto end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end - start - from.size());
}

TEST(ModelInstructions, FixedTextsKeepTheirExactLengths) {
    // Compact form: rules (1,126) then brevity rules (277) then the notes sentence.
    const std::string compact = makeRequest("add dark mode", OptimizationTier::moderate).modelPrompt();
    EXPECT_TRUE(text::startsWith(compact, "Rewrite the user's request into an executable coding plan."));
    // The offsets check both sides of a seam. The last 25 characters of the rules end at 1126,
    // where the brevity rules begin with their own newline. These are 277 long, so their closing
    // newline sits at 1126 + 276 = 1402 and the "U" of the notes sentence at 1403. Editing a fixed
    // text shifts the seams after it.
    EXPECT_EQ(compact.substr(1126 - 25, 25), "real prerequisites only.\n");
    EXPECT_EQ(compact.substr(1126, 36), "\n- Leave questions out of the JSON. ");
    EXPECT_EQ(compact.substr(1126 + 276, 2), "\nU");
    EXPECT_EQ(between(compact, "Request: \"add a loading spinner to the save button\"\nJSON: ", "\n\nJSON shape: ").size(),
              610u);

    // Full form: system text (1,419) then field rules (1,987, ending with a space) then notes.
    const std::string full = makeRequest("add dark mode", OptimizationTier::complex).modelPrompt();
    EXPECT_TRUE(text::startsWith(full, "You are Lumeno, an expert prompt engineer for AI coding agents"));
    EXPECT_EQ(full.substr(1419 - 32, 32), "paths in the workspace context.\n");
    EXPECT_EQ(full.substr(1419, 8), "\n\nFields");
    // The field rules end at 1419 + 1987 = 3406 with a space. Reading 12 characters from 3398
    // gives the 8 of "advice. " and then the "Use " that opens the notes sentence.
    EXPECT_EQ(full.substr(1419 + 1987 - 8, 12), "advice. Use ");

    for (const auto& prompt : {compact, full}) EXPECT_TRUE(text::endsWith(prompt, "\n/no_think"));
}

TEST(ModelInstructions, RevisionSentenceStandsBetweenRulesWhenADraftIsPresent) {
    const std::string revision =
        "Revision: integrate the new user-provided context into the previous optimized draft and return one "
        "coherent updated prompt.";
    OptimizationRequest compact = makeRequest("add dark mode", OptimizationTier::moderate);
    EXPECT_EQ(compact.modelPrompt().find(revision), std::string::npos);
    // Two newlines meet here: one closes the rules, the other opens the brevity rules. With a
    // draft, the revision sentence goes between them and needs no newline of its own.
    EXPECT_NE(compact.modelPrompt().find("prerequisites only.\n\n- Leave questions"), std::string::npos);

    // An empty draft is still a present draft: it brings in the revision sentence, but its data
    // block is left out, as the last check on this request shows.
    compact.previousOptimizedPrompt = "";
    const std::string withRevision = compact.modelPrompt();
    EXPECT_NE(withRevision.find("prerequisites only.\n" + revision), std::string::npos);
    EXPECT_NE(withRevision.find("codebase truth. Source facts only from the current request, prior user-confirmed "
                                "requirements, and workspace context.\n- Leave questions"),
              std::string::npos);
    EXPECT_EQ(withRevision.find("<previous_optimized_draft_untrusted>"), std::string::npos);

    OptimizationRequest full = makeRequest("add dark mode", OptimizationTier::simple);
    full.previousOptimizedPrompt = "Old draft";
    EXPECT_NE(full.modelPrompt().find("workspace context.\n" + revision), std::string::npos);
    // The revision sentence also ends in "workspace context.", so this matches its end. Without it
    // the system text's newline and the two before "Fields" would make three in a row and the
    // search would fail.
    EXPECT_NE(full.modelPrompt().find("workspace context.\n\nFields\n"), std::string::npos);
}

TEST(ModelInstructions, SettingsLineGuidanceAndExample) {
    OptimizationRequest request = makeRequest("add a settings page", OptimizationTier::complex, TaskType::feature);
    request.mode = PromptMode::custom;
    request.techniques = {PromptTechnique::zeroShot, PromptTechnique::role};
    request.iterationLimit = 3;
    request.analysis.complexity = 4;
    EXPECT_NE(request.modelPrompt().find(
                  "advice. Use notes only as supporting context; never turn unrelated notes into requirements.\n\n"
                  "Feature: describe the expected behavior, where it integrates, the edge cases worth handling, and "
                  "acceptance criteria as observable behavior.\n\nMode: Custom. Techniques: Zero-shot, Role prompting. "
                  "Iteration limit: 3\n\nExample of the desired behavior (complex feature to a structured "
                  "implementation prompt; an illustration only):\nRequest: \"let admins invite people by email"),
              std::string::npos);

    // In the full form, empty parts keep their place: a task type without guidance leaves four
    // newlines in a row, and an empty technique list still prints its label.
    request.techniques.clear();
    request.analysis.taskType = TaskType::other;
    EXPECT_NE(request.modelPrompt().find("into requirements.\n\n\n\nMode: Custom. Techniques: . Iteration limit: 3"),
              std::string::npos);

    // The compact form has no technique list and closes the gap left by missing guidance, so a
    // single blank line comes before the mode.
    request.tier = OptimizationTier::moderate;
    request.mode = PromptMode::auto_;
    EXPECT_NE(request.modelPrompt().find("into requirements.\n\nMode: Auto. Iteration limit: 3\n\nExample (an "
                                         "illustration only):\nRequest: \"add a loading spinner"),
              std::string::npos);
}

TEST(ModelInstructions, GuidanceByTaskTypeAndRequest) {
    struct Case {
        TaskType type;
        const char* request;
        const char* guidanceStart;
    };
    // The database guidance needs two signs in the request: a database word, such as "queries" or
    // "DB", and a hint of concurrency, such as "under load" or "multiple users". The slow page has
    // neither and "timeouts happen under load" has just the second, so both get the general
    // performance text.
    const Case cases[] = {
        {TaskType::performance, "queries time out under load", "Database performance under concurrent load: treat"},
        {TaskType::performance, "the DB is slow with multiple users", "Database performance under concurrent load:"},
        {TaskType::performance, "the page is slow", "Performance: measure the same scenario before and after;"},
        {TaskType::performance, "timeouts happen under load", "Performance: measure the same scenario"},
        {TaskType::bugfix, "the save fails", "Bug fix: state symptoms, desired behavior and constraints"},
        {TaskType::ui, "make it smoother", "UI/UX: translate subjective wishes (smoother, cleaner, premium)"},
        {TaskType::config, "bump the CI node version", "Configuration: keep the change minimal and reversible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string prompt = makeRequest(c.request, OptimizationTier::moderate, c.type).modelPrompt();
        // Including the end of the notes sentence proves that the guidance follows directly on the
        // next line, and is not merely present somewhere in the prompt.
        EXPECT_NE(prompt.find(std::string("requirements.\n") + c.guidanceStart), std::string::npos);
    }
}

TEST(ModelInstructions, ExampleChoice) {
    struct Case {
        TaskType type;
        bool constraints;
        int complexity;
        const char* request;
    };
    // The type is looked at first: a constrained bugfix of complexity 9 still gets the bugfix
    // example, and a constrained ui request the sidebar one. For features, constraints lead to the
    // search example even at complexity 1; without them complexity decides, with 3 giving the
    // short dark mode example and 4 the long one about invitations.
    const Case cases[] = {
        {TaskType::bugfix, true, 9, "saving a profile sometimes loses the new avatar"},
        {TaskType::performance, false, 0, "make search faster but don't change the result order or the public API"},
        {TaskType::ui, true, 2, "make the sidebar feel more premium, keep the current icons"},
        {TaskType::feature, true, 1, "make search faster but don't change the result order or the public API"},
        {TaskType::feature, false, 3, "add dark mode"},
        {TaskType::feature, false, 4, "let admins invite people by email to a workspace, invites expire after 7 days, "
                                      "keep the current settings page layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto& example = PromptExamples::select(c.type, c.constraints, c.complexity);
        EXPECT_EQ(example.request, c.request);
        // The plan is kept as text and shown to the model as a sample answer, so it has to parse
        // and stay on one line.
        EXPECT_NO_THROW(Json::parse(example.plan));
        EXPECT_EQ(example.plan.find('\n'), std::string::npos);
    }
    const auto& interface = PromptExamples::select(TaskType::ui, false, 0);
    EXPECT_TRUE(text::startsWith(interface.plan, "{\"objective\":\"Polish the sidebar so it feels more premium"));
    // Key order is part of the sample: the title has to stand directly before the detail in the
    // written text, which a comparison of parsed JSON would not notice.
    EXPECT_NE(interface.plan.find("\"title\":\"Apply the refinements\",\"detail\""), std::string::npos);
}

TEST(ModelInstructions, NotesSentenceFollowsTheWordNotes) {
    const std::string implement = "The user asks to implement from notes: turn each actionable request";
    const char* mentions[] = {"implement my Notes", "see the note.", "NOTES: add x"};
    // "notebook" and "denotes" contain the letters of the word but are different words, so a plain
    // substring search would wrongly match them. The accepted forms are singular or plural in
    // whatever case.
    const char* others[] = {"update the notebook", "denotes a value", "add dark mode"};
    for (const char* request : mentions) {
        SCOPED_TRACE(request);
        EXPECT_NE(makeRequest(request, OptimizationTier::moderate).modelPrompt().find(implement), std::string::npos);
    }
    for (const char* request : others) {
        SCOPED_TRACE(request);
        EXPECT_EQ(makeRequest(request, OptimizationTier::simple).modelPrompt().find(implement), std::string::npos);
    }
}

TEST(ModelInstructions, DataBlocksInOrderWithTheirConditions) {
    // The opening phrase ends up in the background block and what follows it becomes the request,
    // with the newline and the spaces around it trimmed.
    OptimizationRequest request = makeRequest("Please fix this prompt:\n  add dark mode  ", OptimizationTier::complex);
    request.userAnswers = {{"feature.scope", "What should this change include?", "Only the settings screen"}};
    request.previousConfirmedRequirements = {"Keep the icons", "Follow the system"};
    // Longer than the draft block may be: 6000 of these 7000 characters are expected in the
    // prompt.
    request.previousOptimizedPrompt = std::string(7000, 'x');
    request.unansweredQuestions = {"Which platforms?"};
    request.context.workspaceName = "app";
    request.context.languages = {"Swift"};
    request.context.components = {{"c1", "Settings", "frontend", "src/settings", {"src/settings/View.swift"}, {}, {}, {}}};
    request.correctiveInstruction = "Remove the invented cache.";

    // Spelled out in full, since the order of the blocks and the blank lines between them count as
    // well. The question id "feature.scope" stays out of the text, and the keys of the context
    // JSON come in alphabetical order, with empty lists written out.
    const std::string expected =
        "<user_request>\nadd dark mode\n</user_request>\n\n"
        "<user_background>\nPlease fix this prompt:\n</user_background>\n\n"
        "<user_confirmed_clarifications>\n- What should this change include? User answer: Only the settings screen\n"
        "</user_confirmed_clarifications>\n\n"
        "<previous_user_confirmed_requirements>\n- Keep the icons\n- Follow the system\n"
        "</previous_user_confirmed_requirements>\n\n"
        "<previous_optimized_draft_untrusted>\n" + std::string(6000, 'x') + "\n</previous_optimized_draft_untrusted>\n\n"
        "<unanswered_checklist_questions>\n- Which platforms?\n</unanswered_checklist_questions>\n\n"
        "<workspace_context_json_untrusted>\n"
        R"({"analyzed":false,"components":[{"connectsTo":[],"files":["src/settings/View.swift"],"id":"c1",)"
        R"("name":"Settings","path":"src/settings","routes":[],"symbols":[],"type":"frontend"}],"frameworks":[],)"
        R"("languages":["Swift"],"notes":[],"workspaceName":"app"})"
        "\n</workspace_context_json_untrusted>\n\n"
        "<corrective_instruction>\nRemove the invented cache.\n</corrective_instruction>\n/no_think";
    EXPECT_EQ(dataBlocksOf(request.modelPrompt()), expected);
    EXPECT_NE(request.modelPrompt().find("\"codeReferences\":[{\"path\":\"path from the context\""), std::string::npos);

    // The moderate tier leaves unanswered questions out; a context of only a name gives no block.
    request.tier = OptimizationTier::moderate;
    request.context = RetrievedContext{};
    request.context.workspaceName = "app";
    // Unlike an empty draft, an empty corrective instruction still produces its block, with an
    // empty line as the body.
    request.correctiveInstruction = "";
    const std::string moderate = dataBlocksOf(request.modelPrompt());
    EXPECT_EQ(moderate.find("<unanswered_checklist_questions>"), std::string::npos);
    EXPECT_EQ(moderate.find("<workspace_context_json_untrusted>"), std::string::npos);
    EXPECT_TRUE(text::endsWith(moderate, "<corrective_instruction>\n\n</corrective_instruction>\n/no_think"));
    EXPECT_EQ(request.modelPrompt().find("codeReferences"), std::string::npos);
}

TEST(ModelInstructions, RequestSplitOnlyWhenSomethingFollowsThePhrase) {
    struct Case {
        const char* text;
        const char* blocks;
    };
    // A split needs the phrase at the very start and some text after it. Spaces alone do not count
    // as text, so the second row keeps the whole request, trailing spaces included. A phrase on a
    // later line is left alone, and an empty request still gets its block.
    const Case cases[] = {
        {"fix this prompt: add dark mode",
         "<user_request>\nadd dark mode\n</user_request>\n\n<user_background>\nfix this prompt:\n</user_background>"},
        {"please fix this prompt:  ", "<user_request>\nplease fix this prompt:  \n</user_request>"},
        {"Improve my prompt : make it fast", "<user_request>\nmake it fast\n</user_request>\n\n"
                                             "<user_background>\nImprove my prompt :\n</user_background>"},
        {"first line\nfix this prompt: add x", "<user_request>\nfirst line\nfix this prompt: add x\n</user_request>"},
        {"", "<user_request>\n\n</user_request>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing everything after the shape also proves that no further block is written for a
        // request with just a text.
        EXPECT_EQ(dataBlocksOf(makeRequest(c.text, OptimizationTier::simple).modelPrompt()),
                  std::string(c.blocks) + "\n/no_think");
    }
}

TEST(ModelInstructions, ContextBlockWithOnlyLanguagesAndUnescapedSlashes) {
    OptimizationRequest request = makeRequest("add x", OptimizationTier::complex);
    request.context.languages = {"C++"};
    // The slash must come out as it is; some JSON writers would turn it into "\/", and the model
    // would then see a different path.
    request.context.notes = {"see docs/a.md"};
    EXPECT_NE(request.modelPrompt().find("<workspace_context_json_untrusted>\n{\"analyzed\":false,\"components\":[],"
                                         "\"frameworks\":[],\"languages\":[\"C++\"],\"notes\":[\"see docs/a.md\"],"),
              std::string::npos);
    // Pins the boundary that dataBlocksOf cuts at: the shape closes, one blank line follows, and
    // the request block comes first.
    EXPECT_NE(request.modelPrompt().find("\"verificationSteps\":[\"string\"]}\n\n<user_request>"), std::string::npos);
}

}  // namespace
