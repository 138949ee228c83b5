/*
 * Picks canned advice for a request by testing its lower-cased text against keyword lists, where
 * the first list that hits decides the outcome. Order is therefore the main rule in match: motion
 * words are tried first, then creation verbs, then performance, visual and bug words, and the
 * vague-improvement test is the last resort. The motion advice is shaped by the pace words in the
 * request and by the languages and frameworks of the context, and the performance advice by
 * database and concurrency words. The visual and bug advice is fixed text that does not depend on
 * the request.
 */
#include "PromptEngineering/Playbook.hpp"

#include "Text/Text.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace lumeno::Playbook {

namespace {

// True if the text begins with one of the prefixes. The verbs passed in end with a blank, so "add
// " accepts "add a button" but not "address the warning". A verb later in the sentence does not
// count, so "please add a button" is not seen as a creation request.
bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text::startsWith(text, p); });
}

}  // namespace

std::optional<PlaybookGuidance> match(const RequestAnalysis& analysis, const RetrievedContext& context) {
    // A complex request carries enough of its own detail; generic advice would only dilute it.
    if (analysis.complexity > 4) return std::nullopt;
    // The keyword lists are all lower case, so they are compared with this copy. The calls to
    // underspecified and performance get the whole analysis instead and do their own matching on
    // its text.
    const std::string lower = text::lower(analysis.text);

    // Stems such as "animat" cover several word forms at once. This test stands ahead of the
    // creation verbs, so "add a fade animation" still gets the motion advice.
    if (text::containsAny(lower, {"animation", "animat", "transition", "easing", "jank", "stutter", "flicker",
                                  "laggy open", "feels slow to open", "spring"}))
        return motion(context, lower);
    // Pace words alone are too common to mean motion, so a word for opening, closing or appearing
    // must be present as well. "The menu opens slowly" has "slow" and "open" and goes to motion,
    // while "the report query is slow" has only the first and falls through to the performance
    // list.
    if (text::containsAny(lower, {"smooth", "slow", "fast", "snappy", "gentle", "fluid", "premium", "natural",
                                  "graceful", "quick"}) &&
        text::containsAny(lower, {"open", "clos", "expand", "collapse", "slide", "fade", "appear", "morph", "reveal"}))
        return motion(context, lower);
    // Creation requests get no playbook unless they are as vague as an open-ended improvement.
    if (startsWithAny(lower, {"add ", "implement ", "create ", "build "})) return underspecified(analysis);
    // Tried before the bug words, so a request that has both, such as "the app freezes, then a
    // crash follows", is treated as a performance problem.
    if (text::containsAny(lower, {"slow", "laggy", "lag ", "freeze", "freezes", "hangs", "takes forever",
                                  "performance", "latency", "memory usage", "speed up"}))
        return performance(analysis);
    // "introduce " and "support " are looked at only after the performance words: "introduce a
    // cache to lower latency" has already gone to performance, but "introduce an error page" stops
    // here and is not taken for a bug because of the word "error".
    if (startsWithAny(lower, {"add ", "implement ", "create ", "build ", "introduce ", "support "}))
        return underspecified(analysis);
    // Comes before the bug list, so "fix the broken alignment" gets visual advice. It also claims
    // "polish the settings page" before the vague-improvement test below can see it, although that
    // pattern accepts "polish" too.
    if (text::containsAny(lower, {"ugly", "looks bad", "looks off", "spacing", "alignment", "typography", "contrast",
                                  "polish", "premium", "cluttered"}))
        return visual();
    if (text::containsAny(lower, {"bug", "broken", "crash", "doesn't work", "not working", "fails", "failing",
                                  "error", "regression"}))
        return bug();
    // No keyword list fitted. A short request such as "improve the settings page" may still get
    // advice here, and anything more specific ends with no playbook.
    return underspecified(analysis);
}

// Reads a pace and a printable direction from the text, which must already be lower case. Slow
// words are tested before fast ones, so a text with both counts as slow. For example "a very slow,
// smooth open" gives verySlow with "very slow, smooth".
PaceReading pace(std::string_view t) {
    // Strengthening words matter only for slow requests. There is no faster step than fast, so
    // "very fast" reads the same as "fast".
    const bool intense = text::containsAny(t, {"very ", "extremely", "really ", "super ", "much "});
    std::vector<std::string> qualities;
    // Qualities are collected in the order of this list, not in the order the request names them,
    // so the direction reads the same however the request is phrased.
    for (const char* quality : {"smooth", "premium", "graceful", "gentle", "fluid", "natural", "snappy"})
        if (text::contains(t, quality)) qualities.push_back(quality);

    const auto direction = [](std::string lead, const std::vector<std::string>& rest) {
        std::vector<std::string> parts{std::move(lead)};
        parts.insert(parts.end(), rest.begin(), rest.end());
        return text::join(parts, ", ");
    };
    if (text::containsAny(t, {"slow", "relaxed", "leisurely", "unhurried"}))
        return {intense ? Pace::verySlow : Pace::slow, direction(intense ? "very slow" : "slow", qualities)};
    // "snappy" is both a quality and a fast word, so it may already be in the list. "A snappy,
    // smooth opening" collects smooth and snappy, drops snappy and returns "fast, smooth".
    if (text::containsAny(t, {"fast", "quick", "snappy", "instant", "faster"})) {
        // Snappy is already what "fast" asks for.
        std::erase(qualities, "snappy");
        return {Pace::fast, direction("fast", qualities)};
    }
    // Leaving the direction out matters later: PromptComposer's addGuidance prints "Target quality
    // (derived from your request)" only if there is one, and otherwise labels the list as a
    // suggested bar the user did not state.
    if (qualities.empty()) return {Pace::neutral, std::nullopt};
    return {Pace::neutral, text::join(qualities, ", ")};
}

// Builds the motion advice in three layers: one line chosen by the requested pace, a fixed list
// that holds for any animation, and extra lines for the platform. The request must be lower case,
// because pace compares it with lower-case words.
PlaybookGuidance motion(const RetrievedContext& context, std::string_view lowerRequest) {
    const PaceReading reading = pace(lowerRequest);

    // Works on a copy, since the context is read-only here. Frameworks and languages are merged
    // into one lower-case string so that a single keyword test covers both.
    std::vector<std::string> stack = context.frameworks;
    stack.insert(stack.end(), context.languages.begin(), context.languages.end());
    const std::string stackText = text::lower(text::join(stack, " "));

    std::vector<std::string> good;
    switch (reading.pace) {
        case Pace::verySlow:
        case Pace::slow:
            good.push_back("Preserve the requested slow, graceful pacing with a soft ease-in-out.");
            break;
        case Pace::fast:
            good.push_back("Keep the requested fast response without abrupt visual jumps.");
            break;
        // Without a pace word there is no wish to preserve, so the line asks for the timing to be
        // inspected instead of naming a speed.
        case Pace::neutral:
            good.push_back("Inspect timing and choose pacing based on the reported symptom and existing interaction.");
            break;
    }
    good.insert(good.end(), {
        "Use continuous motion with controlled acceleration and deceleration; consider ease-out where appropriate.",
        "Width, height and corner radius should change together without layout jumps.",
        "Content should appear naturally within the transition rather than popping in before its container.",
        "Interrupted or reversed transitions should continue from the current visible state.",
        "Check frame pacing on supported displays; profile observed hitches before changing timings.",
        "Respect Reduce Motion with a short fade or an immediate state change.",
    });
    // The two platform tests are independent. A context with both Swift and TypeScript gets both
    // lines, and one with neither gets only the general list.
    if (text::containsAny(stackText, {"swiftui", "swift", "appkit"}))
        good.push_back(
            "Apple platforms: prefer animating opacity and transforms with a value-scoped animation (for example "
            "`.animation(_, value:)`) over animating layout every frame; for AppKit panels, drive frame changes with "
            "`NSAnimationContext` or Core Animation instead of manual timers.");
    if (text::containsAny(stackText, {"react", "css", "vue", "svelte", "typescript", "javascript"}))
        good.push_back(
            "Web: animate `transform` and `opacity` (compositor-friendly) instead of `width`, `height`, `top` or "
            "`left`, and respect `prefers-reduced-motion`.");

    return PlaybookGuidance{
        "Animation and motion quality",
        reading.direction,
        {
            "Reproduce it and record the screen, stepping through frames (QuickTime, or slow-motion if available). "
            "Write down exactly which moment looks wrong instead of fixing a general impression.",
            "Find where the animation is triggered and list what actually animates: which properties, the duration, "
            "the curve, and whether several animations compete on the same property.",
            "Name the symptom: too slow or too fast, abrupt start or stop, dropped frames, content popping in early or "
            "late, layout jump, overshoot or bounce, or a bad reversal when interrupted mid-flight.",
            "If frames are dropping, profile before changing timings: look for main-thread work during the animation, "
            "layout recalculation every frame, and expensive shadows, blurs or offscreen rendering.",
        },
        good,
        {
            "Good: repeated opening, closing and reversal reach the requested state without snapping.",
            "Bad: content jumps or a reversed transition finishes in the wrong state.",
        },
        {
            "Do not hide jank by only changing the duration; find what is dropping frames.",
            "Do not remove the animation entirely unless asked.",
            "Do not stack extra animations on a property that is already animated; replace the existing one.",
            "Keep the existing motion language and use measurements before selecting new timing values.",
        },
    };
}

// Starts from two steps that hold for any performance request, measure and then profile, and adds
// one database step at most.
PlaybookGuidance performance(const RequestAnalysis& analysis) {
    const std::string searchText = analysis.searchText();
    std::vector<std::string> investigate{
        "Reproduce the reported workload and record a baseline before changing code.",
        "Profile the critical path and identify the measured bottleneck before choosing a fix.",
    };
    // Whole words are required, so "db" does not fire inside a longer word. The concurrency test
    // is nested because its advice is about database contention: "slow SQL query under load" gets
    // the contention step, "slow SQL query" gets the query-plan step, and "slow startup under
    // load" gets neither.
    if (text::matches(searchText, "(?i)\\b(database|db|sql|query|queries)\\b")) {
        if (text::matches(searchText,
                          "(?i)\\b(concurren|simultaneous|multiple users|under load|timeout|time out)\\w*\\b"))
            investigate.push_back(
                "For concurrent database timeouts, check query plans and access patterns, connection-pool waits, lock "
                "contention, timeout evidence, and CPU, memory or I/O saturation as candidates; change only the cause "
                "supported by measurements.");
        else
            investigate.push_back(
                "Inspect query plans, query timings and access patterns; treat bottlenecks as hypotheses until "
                "diagnostics support them.");
    }
    return PlaybookGuidance{
        "Performance",
        std::nullopt,
        investigate,
        {
            "Compare the same representative workload before and after and report measured results without "
            "inventing a target.",
            "Preserve the API and observable behavior unless the request explicitly allows a change.",
        },
        {},
        {"Do not select an optimization before profiling identifies a bottleneck."},
    };
}

// The text is the same for every request, so it is built once on the first call and returned by
// reference. It lives until the program ends, and match copies it into its result.
const PlaybookGuidance& visual() {
    static const PlaybookGuidance guidance{
        "Visual design quality",
        std::nullopt,
        {
            "Look at the current result and capture a screenshot. Write down what specifically looks wrong: spacing, "
            "alignment, hierarchy, contrast, size, or inconsistency with the rest of the app.",
            "Find the existing design tokens and shared components (colors, spacing, typography, radii) and use them "
            "instead of introducing new values.",
            "Check every state of the element: default, hover, pressed, focused, disabled, loading, empty, error, and "
            "light and dark appearance if the app supports both.",
        },
        {
            "Consistent: spacing and sizes come from the existing scale, and similar elements look and behave alike.",
            "A clear hierarchy: the primary action or content stands out and secondary items recede.",
            "Readable: body text meets roughly 4.5:1 contrast, and interactive targets are comfortably large.",
            "Aligned: edges and baselines line up, and nothing is clipped, truncated or crowded at the smallest and "
            "largest supported sizes.",
            "Accessible: keyboard focus is visible, controls have labels, and the result still works with larger text "
            "or Reduce Motion where relevant.",
        },
        {
            "Good: the same 8 pt spacing step between related controls, one primary button per view, and a visible "
            "focus ring on every control.",
            "Bad: one-off padding values, three slightly different grays for the same role, or a label that truncates "
            "at a larger text size.",
        },
        {
            "Do not introduce new colors, fonts or spacing values outside the existing design tokens unless asked.",
            "Do not redesign unrelated screens while fixing one element.",
        },
    };
    return guidance;
}

// Built once and shared in the same way as the visual advice. The steps go from reproducing to
// root cause to the size of the fix, and the prompt lists them in this order.
const PlaybookGuidance& bug() {
    static const PlaybookGuidance guidance{
        "Bug investigation",
        std::nullopt,
        {
            "Write down the exact reproduction steps, the expected result, and the actual result, including any error "
            "message or log line.",
            "Reproduce it first, ideally with the smallest failing case or a failing test, before changing code.",
            "Trace the failing path to the root cause. Check the recent history of that area for a regression.",
            "Check whether the same cause affects other call sites before deciding the size of the fix.",
        },
        {
            "The root cause is identified and explained, not just the symptom hidden.",
            "A regression test fails before the fix and passes after it.",
            "The change is the smallest that fixes the cause, with existing tests still passing.",
            "The final report states the cause, the fix, and how it was verified.",
        },
        {
            "Good report: \"Cause: the retry counter was reset on every call. Fix: move it outside the loop. Test: "
            "added a case that fails on the old code. Ran the full suite.\"",
            "Bad: wrapping the failing call in a broad try/catch so the error disappears.",
        },
        {
            "Do not swallow errors or add broad catch-alls to make a failure go away.",
            "Do not weaken or delete a test to make it pass.",
            "Do not fix more than the reported problem without saying so.",
        },
    };
    return guidance;
}

// Each early return rules out a request that already says something concrete: a recognized task
// type, key terms or constraints. Only then is the wording itself tested, so a vague sentence with
// a stated constraint gets no playbook.
std::optional<PlaybookGuidance> underspecified(const RequestAnalysis& analysis) {
    if (analysis.taskType != TaskType::other) return std::nullopt;
    if (!analysis.keyTerms.empty() || !analysis.constraints.empty()) return std::nullopt;

    // The whole text must be one short sentence: a verb, an optional article, a thing of 3 to 41
    // characters, and an optional "better" or "more …" ending. The thing is matched lazily so that
    // the ending stays out of it: "Make the onboarding flow more modern." captures "onboarding
    // flow". Digits, commas or a second sentence make the match fail.
    static const text::Regex vagueImprovement(
        "(?i)^(?:please\\s+)?(?:make|improve|enhance|upgrade|modernize|polish|clean up|fix up)\\s+"
        "(?:the\\s+|our\\s+|my\\s+)?([a-z][a-z \\-/]{2,40}?)"
        "(?:\\s+(?:better|nicer|cleaner|more\\s+\\w+|less\\s+\\w+))?\\s*[.!]?$",
        true);
    const std::optional<text::Match> found = vagueImprovement.firstMatch(analysis.text);
    if (!found) return std::nullopt;
    const std::string object = found->group(1);
    if (object.empty()) return std::nullopt;
    // More than four words describe something specific enough to do without this advice: "improve
    // login page error message copy" names five and is turned away. Empty pieces are not counted,
    // so doubled blanks do not push a short name over the limit.
    const std::vector<std::string> pieces = text::split(object, " ");
    if (std::count_if(pieces.begin(), pieces.end(), [](const std::string& p) { return !p.empty(); }) > 4)
        return std::nullopt;

    // The captured thing needs at least three characters, so a two-letter word pulls the ending in
    // with it. "Make it better" captures "it better", and cutting the tail here leaves "it" for
    // the sentences below.
    std::string subject = text::trim(object);
    for (std::string_view tail : {" better", " nicer", " cleaner"})
        if (text::endsWith(subject, tail)) subject.resize(subject.size() - tail.size());

    // The subject goes into the topic and the first step, so the advice names what the user named.
    // No examples are given, and addGuidance then leaves that heading out.
    return PlaybookGuidance{
        "an open-ended improvement to " + subject,
        std::nullopt,
        {
            "Find the code that implements " + subject +
                " and describe how it works today: files, entry points and what it depends on.",
            "List concrete problems you can observe in it, such as bugs, missing error handling, unclear flows or gaps "
            "in tests, each with a file reference.",
            "Check the existing tests and documentation for behavior that other code or users rely on.",
        },
        {
            "Every proposed change names a specific observed problem and where it is.",
            "Changes are ordered by impact and small enough to review one at a time.",
            "Existing behavior is preserved unless a change is justified by something you observed.",
        },
        {},
        {
            "Introducing protocols, libraries or services the project does not already use.",
            "Rewriting parts that work and have no observed problem.",
            "Guessing what the request means by an improvement; report what you found and offer options instead.",
        },
    };
}

}  // namespace lumeno::Playbook
