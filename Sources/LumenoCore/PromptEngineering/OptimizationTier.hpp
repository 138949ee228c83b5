#pragma once

// How much model work a request gets: it picks the instruction form and bounds the answer's
// length. The raw texts appear in plan traces and cache keys.

#include "Json/RawEnum.hpp"

namespace lumeno {

enum class OptimizationTier { simple, moderate, complex };

template <>
struct RawEnumTable<OptimizationTier> {
    static constexpr std::array<std::pair<OptimizationTier, std::string_view>, 3> cases{{
        {OptimizationTier::simple, "simple"},
        {OptimizationTier::moderate, "moderate"},
        {OptimizationTier::complex, "complex"},
    }};
};

// The most tokens the model may generate for the plan at this tier, reasoning included. The 0
// of the simple tier is passed on as it is; the provider decides what it means.
constexpr int outputTokenBudget(OptimizationTier tier) {
    switch (tier) {
        case OptimizationTier::simple: return 0;
        case OptimizationTier::moderate: return 700;
        case OptimizationTier::complex: return 1300;
    }
    return 0;
}

}  // namespace lumeno
