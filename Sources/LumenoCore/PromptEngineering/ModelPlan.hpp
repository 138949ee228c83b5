#pragma once

// The plan exactly as the planning model returns it. Reading is lenient where a small model is
// often sloppy (a missing key, one string where a list was asked for, a blank intent) and strict
// where a wrong type means the answer is no plan at all. Validation rejects only what cannot be
// mended and mends the rest.

#include "Json/JsonCoding.hpp"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

struct ModelPlan {
    struct Task {
        std::string id;
        std::string title;
        std::string detail;
        std::vector<std::string> dependsOn;

        bool operator==(const Task&) const = default;
    };

    struct Reference {
        std::string path;
        std::optional<std::string> symbol;
        std::string reason;

        bool operator==(const Reference&) const = default;
    };

    struct Planned {
        std::string name;
        std::string type = "library";
        std::vector<std::string> connectsTo;

        bool operator==(const Planned&) const = default;
    };

    // A plan that cannot be mended; what() is the sentence the user sees.
    class ValidationError : public std::runtime_error {
    public:
        enum class Kind { empty, duplicateTaskID, unknownDependency, tooLarge, cyclicDependencies };

        static ValidationError empty(const std::string& field);
        static ValidationError duplicateTaskID(const std::string& id);
        static ValidationError unknownDependency(const std::string& id);
        static ValidationError tooLarge(const std::string& label);
        static ValidationError cyclicDependencies();

        Kind kind() const { return kind_; }
        const std::string& payload() const { return payload_; }
        bool operator==(const ValidationError& other) const {
            return kind_ == other.kind_ && payload_ == other.payload_;
        }

    private:
        ValidationError(Kind kind, std::string payload, const std::string& description);
        Kind kind_;
        std::string payload_;
    };

    struct Validated;

    std::string intent;
    std::string taskType;
    std::string role;
    std::string objective;
    std::vector<std::string> confirmedRequirements;
    std::vector<std::string> suggestedDecisions;
    std::vector<std::string> constraints;
    std::vector<Task> tasks;
    std::vector<std::string> successCriteria;
    std::vector<std::string> missingInformation;
    std::vector<std::string> verificationSteps;
    std::vector<Reference> codeReferences;
    std::optional<std::vector<Planned>> plannedComponents;
    std::optional<std::string> exampleReport;
    bool intentPreserved = true;
    // Bracket repairs the output recovery made before decoding; never read from or written to JSON.
    int recoveryEdits = 0;

    // Throws ValidationError for a blank intent or objective, a list of more than 25 items or a
    // dependency cycle; otherwise returns the plan with repaired tasks and only the references
    // that name a known path (or a folder holding one), with the dropped paths in order.
    Validated validated(const std::set<std::string>& knownPaths) const;

    // Unique, trimmed ids ("t" + position for a blank or taken one) and dependencies mapped
    // onto those ids, by id or by title in any letter case; self-references and unknown entries
    // are dropped.
    static std::vector<Task> repairedTasks(std::vector<Task> tasks);

    bool operator==(const ModelPlan&) const = default;
};

struct ModelPlan::Validated {
    ModelPlan plan;
    std::vector<std::string> droppedReferences;
};

Json toJson(const ModelPlan& plan);
Json toJson(const ModelPlan::Task& task);
Json toJson(const ModelPlan::Reference& reference);
Json toJson(const ModelPlan::Planned& planned);

// The lenient decoder. Throws DecodingError when the top level is not an object or a strict key
// holds the wrong type; never for a missing key.
ModelPlan modelPlanFromJson(const Json& json);
// Parses the JSON text and decodes it; malformed text is a DecodingError as well.
ModelPlan decodeModelPlan(std::string_view jsonText);

}  // namespace lumeno
