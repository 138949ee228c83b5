#pragma once

// Helpers for tests of the model manager and its users: waiting for its futures on the main
// thread's event loop, and placing test models where the manager looks for them.

#include "EventLoopWaiting.hpp"
#include "PromptEngineering/LLMProvider.hpp"
#include "TestModel.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quibo::testing {

struct GenerationOutcome {
    std::optional<std::string> text;
    std::optional<lumeno::LLMError> error;
};

inline GenerationOutcome outcomeOf(const QFuture<std::string>& future) {
    if (!waitFor(future)) return {std::nullopt, lumeno::LLMError::unavailable("the test timed out")};
    try {
        return {future.result(), std::nullopt};
    } catch (const lumeno::LLMError& error) {
        return {std::nullopt, error};
    }
}

// Puts a copy of a shared test model into `folder` under `fileName`.
inline void placeModel(const std::filesystem::path& folder, TestModelAnswer answer, const std::string& fileName) {
    std::filesystem::create_directories(folder);
    std::error_code error;
    std::filesystem::create_hard_link(sharedTestModel(answer), folder / fileName, error);
    if (error) std::filesystem::copy_file(sharedTestModel(answer), folder / fileName);
}

}  // namespace quibo::testing
