#pragma once

// Draws one request's code and note context from the workspace: the few graph components that
// best match the request, the notes that bear on it within a character budget, and the
// languages and frameworks the request names. Pure and deterministic: equal arguments give an
// equal context, so the context's hash can stand in a plan's cache key.

#include "Models/CodebaseGraph.hpp"
#include "Models/WorkspaceRecords.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::ContextRetriever {

inline constexpr std::size_t maxComponents = 6;
// Counted in user-perceived characters.
inline constexpr std::size_t maxNotesCharacters = 1500;

// Words too general to tie a request to code.
const std::set<std::string>& genericWords();
// Words never kept as tokens.
const std::set<std::string>& stopWords();
// Lines of a note that try to steer the model are dropped before the note reaches a prompt.
const std::vector<std::string>& injectionPatterns();
const std::vector<std::string>& databaseWords();
// Words too general to tie a note to a request.
const std::set<std::string>& noteGenericWords();

RetrievedContext retrieve(const RequestAnalysis& analysis, std::string_view workspaceName,
                          const std::optional<CodebaseGraph>& graph, const std::vector<Note>& notes);

// The lower-case words of the texts: identifiers split at camel-case humps, cut at everything
// that is not a letter or a number, kept when 3 or more characters long and not a stop word.
std::set<std::string> tokens(const std::vector<std::string>& texts);

// A note's text with every line that looks like a prompt injection removed and no angle
// brackets; nothing when no content is left.
std::optional<std::string> sanitize(std::string_view text);

}  // namespace lumeno::ContextRetriever
