#pragma once

#include "Json/RawEnum.hpp"

namespace lumeno {

// The kinds of code component in a codebase graph and in a plan's proposed components.
enum class ComponentType { frontend, api, service, database, entry, library, test, config, external };

template <>
struct RawEnumTable<ComponentType> {
    static constexpr std::array<std::pair<ComponentType, std::string_view>, 9> cases{{
        {ComponentType::frontend, "frontend"},
        {ComponentType::api, "api"},
        {ComponentType::service, "service"},
        {ComponentType::database, "database"},
        {ComponentType::entry, "entry"},
        {ComponentType::library, "library"},
        {ComponentType::test, "test"},
        {ComponentType::config, "config"},
        {ComponentType::external, "external"},
    }};
};

}  // namespace lumeno
