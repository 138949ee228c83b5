#pragma once

// The code and note context drawn from a workspace for one request. Its hash is part of every
// plan's cache key, so its encoding is a persisted contract.

#include "Json/JsonCoding.hpp"

#include <set>
#include <string>
#include <vector>

namespace lumeno {

struct RetrievedContext {
    struct Component {
        std::string id;
        std::string name;
        std::string type;
        std::string path;
        std::vector<std::string> files;
        std::vector<std::string> symbols;
        std::vector<std::string> routes;
        std::vector<std::string> connectsTo;

        bool operator==(const Component&) const = default;
    };

    std::string workspaceName;
    std::vector<std::string> languages;
    std::vector<std::string> frameworks;
    std::vector<Component> components;
    std::vector<std::string> notes;
    bool analyzed = false;

    bool isEmpty() const { return components.empty() && notes.empty() && frameworks.empty(); }
    // Every component's path and each of its files.
    std::set<std::string> knownPaths() const;
    // Compact JSON with keys in ascending order and "/" escaped, the form the hash is taken of.
    std::string sortedJson() const;
    // SHA-256 of sortedJson(), 64 lower-case hexadecimal digits.
    std::string hash() const;

    bool operator==(const RetrievedContext&) const = default;
};

// Every key is written and every key is required on reading.
Json toJson(const RetrievedContext::Component& component);
Json toJson(const RetrievedContext& context);
RetrievedContext retrievedContextFromJson(const Json& json);

}  // namespace lumeno

template <>
struct std::hash<lumeno::RetrievedContext> {
    std::size_t operator()(const lumeno::RetrievedContext& context) const {
        return std::hash<std::string>{}(context.sortedJson());
    }
};
