#pragma once

// The local, deterministic reading of one request, made before any language model is involved.

#include "PromptEngineering/RequirementGap.hpp"
#include "PromptTypes.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>

#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

struct RequestAnalysis {
    std::string text;
    std::string intent;
    TaskType taskType = TaskType::other;
    std::vector<std::string> constraints;
    std::vector<std::string> keyTerms;
    int complexity = 0;
    bool mentionsTests = false;
    bool hasConditions = false;
    std::vector<std::string> confirmedRequirements;

    RequestAnalysis() = default;
    explicit RequestAnalysis(std::string_view request, const std::vector<std::string>& confirmedRequirements = {});

    // The request and every confirmed requirement, joined by line feeds.
    std::string searchText() const;
    // The key terms whose lower-cased form the other text does not contain. A number counts as
    // contained only where it stands as a number of its own: "1000" is not in "10000", and "3"
    // is not in the list marker "3. ".
    std::vector<std::string> missingTerms(std::string_view other) const;
    // The open clarification questions of the requirement checklist for this request.
    std::vector<RequirementGap> gaps(const std::optional<RetrievedContext>& context = std::nullopt) const;

    static const std::vector<std::string>& fillers();
    static const std::vector<std::string>& knownLibraries();

    static std::vector<std::string> sentences(std::string_view text);
    static std::string stripFiller(std::string_view text);
    static TaskType classify(std::string_view text);
    static bool isConstraint(std::string_view sentence);
    static std::vector<std::string> constraintClauses(std::string_view sentence);
    // The literal things a text names. Not called keyTerms: that name is the field's.
    static std::vector<std::string> keyTermsIn(std::string_view text);
    static std::vector<std::string> technologies(std::string_view text);

    bool operator==(const RequestAnalysis&) const = default;
};

}  // namespace lumeno
