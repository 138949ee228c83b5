#pragma once

// A request and a sound model answer for it, shared by the pipeline's tests and benchmarks: the
// answer names nothing the request does not, so it passes validation, correction and the
// invention guard untouched.

#include "PromptEngineering/ModelPlan.hpp"

namespace lumeno::testing {

// Several rules and a condition: never the quick local path.
inline const char* const loginRequest =
    "Add rate limiting to the login endpoint. If a user fails to log in 5 times, lock the account for 15 "
    "minutes. Don't change the session handling and keep the existing error messages.";

inline ModelPlan loginPlan() {
    ModelPlan plan;
    plan.intent = "Add rate limiting to the login endpoint";
    plan.taskType = "feature";
    plan.role = "You are a careful backend engineer.";
    plan.objective = "Lock an account for 15 minutes after 5 failed login attempts";
    plan.tasks = {
        {"t1", "Inspect the login endpoint", "Find where failed login attempts are handled.", {}},
        {"t2", "Add the lockout", "Lock the account after 5 failed attempts for 15 minutes.", {"t1"}},
        {"t3", "Test the lockout", "Cover the lockout and its expiry with tests.", {"t2"}},
    };
    plan.constraints = {"Don't change the session handling."};
    plan.successCriteria = {"The account locks after 5 failed attempts."};
    plan.verificationSteps = {"Run the login tests."};
    return plan;
}

}  // namespace lumeno::testing
