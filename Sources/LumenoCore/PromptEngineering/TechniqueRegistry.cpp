/*
 * Starts from a base set of techniques fixed by the prompt mode and, in the basic and automatic
 * modes, by the request's complexity, then adds to it for what the request holds or whether there
 * is context. Custom mode takes the caller's own set and consults neither. The set only gathers;
 * the order of the result comes from the last walk over the enum's cases.
 */
#include "PromptEngineering/TechniqueRegistry.hpp"

namespace lumeno {

std::vector<PromptTechnique> TechniqueRegistry::select(PromptMode mode, const RequestAnalysis& analysis,
                                                       const std::set<PromptTechnique>& custom,
                                                       bool hasContext) const {
    using T = PromptTechnique;
    const int c = analysis.complexity;
    const bool bugfix = analysis.taskType == TaskType::bugfix;
    std::set<T> chosen;
    const auto addIf = [&](bool condition, T technique) {
        if (condition) chosen.insert(technique);
    };

    switch (mode) {
        case PromptMode::custom:
            chosen = custom;
            break;
        case PromptMode::basic:
            if (c <= 1) {
                chosen = {T::zeroShot};
                addIf(!analysis.constraints.empty(), T::constraints);
            } else {
                // From complexity 2 up, constraints are included whether or not the request states
                // any.
                chosen = {T::structured, T::constraints, T::outputFormat};
            }
            addIf(hasContext, T::contextInjection);
            break;
        case PromptMode::advanced:
            chosen = {T::role, T::structured, T::constraints, T::decomposition, T::dependencyPlanning,
                      T::verification, T::acceptanceCriteria};
            addIf(hasContext, T::contextInjection);
            addIf(analysis.hasConditions, T::conditionalBranching);
            // Chaining starts at 7 here but at 8 in the automatic mode, so complexity 7 adds it
            // here and not there.
            addIf(c >= 7, T::promptChaining);
            break;
        case PromptMode::auto_:
            if (c <= 1) {
                chosen = {T::zeroShot};
                addIf(!analysis.constraints.empty(), T::constraints);
            } else if (c <= 4) {
                chosen = {T::role, T::structured, T::constraints, T::decomposition, T::acceptanceCriteria,
                          T::outputFormat};
                // A bugfix of complexity 3 gets both verification and bounded iteration even when
                // it mentions no tests; at complexity 1 or below, being a bugfix changes nothing.
                addIf(analysis.mentionsTests || bugfix, T::verification);
                addIf(bugfix, T::boundedIteration);
            } else {
                chosen = {T::role, T::structured, T::constraints, T::decomposition, T::dependencyPlanning,
                          T::verification, T::acceptanceCriteria};
                addIf(c >= 8, T::promptChaining);
                addIf(bugfix, T::boundedIteration);
            }
            addIf(hasContext, T::contextInjection);
            addIf(analysis.hasConditions, T::conditionalBranching);
            break;
    }

    std::vector<T> ordered;
    for (T technique : allCases<T>())
        if (chosen.count(technique)) ordered.push_back(technique);
    return ordered;
}

}  // namespace lumeno
