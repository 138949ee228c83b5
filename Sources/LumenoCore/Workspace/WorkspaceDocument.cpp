/*
 * Turns an analysed graph and the user's notes into Markdown text, and puts such text on disk as
 * one file. The two halves meet only through the string: render() touches no file, and write()
 * takes whatever text it is given. Rendering appends section after section to a single string, so
 * the order of the calls is the order of the document, and each section relies on how the previous
 * one ended for its blank lines. Writing goes through a temporary file that is filled, flushed,
 * closed and then renamed, and a failure along the way throws after the temporary file is
 * unlinked.
 */
#include "Workspace/WorkspaceDocument.hpp"

#include "Text/Text.hpp"
#include "Workspace/AppPaths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>
#include <unordered_map>

namespace lumeno::WorkspaceDocument {

namespace {

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

// Keeps the caller's order. Notes with includeInContext off are filtered out before the empty
// check, so a list holding only such notes prints "None." just as an empty list does.
void appendNotes(std::string& out, const std::vector<Note>& notes) {
    std::vector<const Note*> included;
    for (const auto& n : notes)
        if (n.includeInContext) included.push_back(&n);
    if (included.empty()) {
        out += "\n## User notes\n\nNone.\n";
        return;
    }
    out += "\n## User notes\n\n";
    for (const Note* n : included) out += "### " + n->title + "\n\n" + n->body + "\n\n";
}

void appendOverview(std::string& out, const CodebaseGraph& graph) {
    const auto& m = graph.metadata;
    out += "## Project overview\n\n";
    out += "- Analyzed: " + m.analyzedAt;
    if (m.snapshot.head) out += " at commit " + code(text::prefix(*m.snapshot.head, 10));
    if (m.snapshot.branch) out += " on " + code(*m.snapshot.branch);
    out += "\n";
    out += "- " + std::to_string(m.stats.files) + " files scanned, " + std::to_string(graph.nodes.size()) +
           " components, " + std::to_string(graph.edges.size()) + " relationships\n\n";

    // No leading line break here, as the counts line above already ends with a blank line.
    out += "## Languages and frameworks\n\n";
    for (const auto& l : m.languages)
        out += "- " + l.name + ": " + std::to_string(l.files) + " file(s)" + (l.analyzed ? "" : " — not analyzed") + "\n";
    for (const auto& f : m.frameworks) out += "- " + f.name + " (evidence: " + code(f.evidence.display()) + ")\n";
}

void appendArchitecture(std::string& out, const CodebaseGraph& graph) {
    out += "\n## Architecture summary\n\n";
    std::map<std::string, std::vector<std::string>> groups;  // ascending by character codes
    for (const auto& n : graph.nodes) groups[n.group].push_back(n.name);
    // The map orders the groups and the sort orders the names, so the text doesn't depend on node
    // order: api in Web, db in Data and admin in Web give "Data: db", then "Web: admin, api".
    for (auto& [group, names] : groups) {
        std::sort(names.begin(), names.end());
        out += "- **" + group + "**: " + text::join(names, ", ") + "\n";
    }
}

void appendModules(std::string& out, const CodebaseGraph& graph) {
    out += "\n## Important modules\n\n";
    // Counts edges in both directions: A to B and A to C give A 2, B 1 and C 1. The keys are views
    // into the graph's own strings, so the graph must outlive both maps.
    std::unordered_map<std::string_view, std::size_t> degree;
    for (const auto& e : graph.edges) {
        ++degree[e.source];
        ++degree[e.target];
    }
    // The first node of each id names an edge's target, as everywhere else in the graph.
    std::unordered_map<std::string_view, const GraphNode*> byID;
    for (const auto& n : graph.nodes) byID.emplace(n.id, &n);
    auto degreeOf = [&](const GraphNode* n) {
        auto it = degree.find(n->id);
        return it == degree.end() ? std::size_t{0} : it->second;
    };

    std::vector<const GraphNode*> candidates;
    for (const auto& n : graph.nodes)
        if (n.type != ComponentType::external && n.type != ComponentType::test) candidates.push_back(&n);
    // Stable, so components with equal counts stay in graph order and the cut to twelve below
    // picks the same ones for the same graph.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const GraphNode* a, const GraphNode* b) { return degreeOf(a) > degreeOf(b); });
    if (candidates.size() > 12) candidates.resize(12);

    for (const GraphNode* n : candidates) {
        out += "### " + n->name + " (" + rawValue(n->type) + ")\n\n";
        out += "- Path: " + code(n->path) + ", " + std::to_string(n->files.size()) + " file(s)\n";
        if (!n->symbols.empty()) {
            std::vector<std::string> symbols;
            for (std::size_t i = 0; i < n->symbols.size() && i < 12; ++i) symbols.push_back(code(n->symbols[i].name));
            out += "- Symbols: " + text::join(symbols, ", ") + "\n";
        }
        std::vector<std::string> uses;
        for (const auto& e : graph.edges) {
            // Edges store ids, while the reader needs names. A target with no node is shown by its
            // raw id, and a relationship that isn't confirmed carries its verification in
            // brackets.
            if (e.source != n->id) continue;
            auto target = byID.find(e.target);
            std::string use = target == byID.end() ? e.target : target->second->name;
            if (e.verification != Verification::confirmed) use += " (" + rawValue(e.verification) + ")";
            uses.push_back(std::move(use));
        }
        if (!uses.empty()) out += "- Uses: " + text::join(uses, ", ") + "\n";
        out += "\n";
    }
}

// The first heading has no leading line break because appendModules ends with a blank line whether
// or not it listed a component.
void appendSourcesAndApis(std::string& out, const CodebaseGraph& graph) {
    out += "## Relevant source files\n\n";
    const auto& entries = graph.metadata.entryPoints;
    for (std::size_t i = 0; i < entries.size() && i < 10; ++i) {
        out += "- Entry: " + code(entries[i].display());
        if (entries[i].detail) out += " — " + *entries[i].detail;
        out += "\n";
    }

    out += "\n## Existing APIs\n\n";
    std::size_t routes = 0;
    for (const auto& n : graph.nodes)
        for (const auto& r : n.routes) {
            // Leaves only the inner loop; the count carries over, so later nodes stop at their
            // first route. Nodes with 30 and 20 routes list 30 and 10.
            if (routes == 40) break;
            out += "- " + r.method + " " + r.path + " — " + code(r.source.display()) + "\n";
            ++routes;
        }
    if (routes == 0) out += "None detected.\n";
}

void appendDatabase(std::string& out, const CodebaseGraph& graph) {
    out += "\n## Database structure\n\n";
    std::vector<std::string> models;
    std::vector<std::string> dataDependencies;
    for (const auto& n : graph.nodes) {
        // The spaces are part of the match: "x model User" counts, "x models" does not.
        for (const auto& e : n.evidence)
            if (e.detail && text::contains(*e.detail, " model ")) models.push_back(*e.detail + " — " + code(e.display()));
        if (n.type == ComponentType::external && n.group == "Data") dataDependencies.push_back(n.name);
    }
    // "None detected." needs both lists empty; with dependencies alone, only their line appears.
    if (models.empty() && dataDependencies.empty()) {
        out += "None detected.\n";
        return;
    }
    for (std::size_t i = 0; i < models.size() && i < 30; ++i) out += "- " + models[i] + "\n";
    if (!dataDependencies.empty()) out += "- Data dependencies: " + text::join(dataDependencies, ", ") + "\n";
}

// Takes the error number as an argument so that callers can capture errno before cleanup calls
// overwrite it.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

std::string render(const Workspace& workspace, const std::optional<CodebaseGraph>& graph,
                   const std::vector<Note>& notes) {
    std::string out = "# " + workspace.name + "\n\n";
    out += "_Generated by Lumeno. Path: " + code(workspace.path) +
           ". This file is regenerated; edit notes in Lumeno instead._\n\n";
    // Without a graph only the title, this placeholder and the notes are written.
    if (!graph) {
        out += "## Project overview\n\nNot analyzed yet.\n";
        appendNotes(out, notes);
        return out;
    }
    appendOverview(out, *graph);
    appendArchitecture(out, *graph);
    appendModules(out, *graph);
    appendSourcesAndApis(out, *graph);
    appendDatabase(out, *graph);
    out += "\n## Development constraints\n\n";
    out += "- Lumeno never modifies this repository; prompts ask agents to change it.\n";
    for (const auto& w : graph->metadata.warnings) out += "- Analysis note: " + w + "\n";
    appendNotes(out, notes);
    return out;
}

std::filesystem::path write(std::string_view text, const UUID& workspaceID) {
    return write(text, AppPaths::workspaceDirectory(workspaceID));
}

std::filesystem::path write(std::string_view text, const std::filesystem::path& workspaceDirectory) {
    std::filesystem::create_directories(workspaceDirectory);
    const std::filesystem::path target = workspaceDirectory / "workspace.md";

    // A temporary file beside the target, renamed over it once complete: readers see the old
    // document or the new one, never a half-written one.
    std::string temporary = (workspaceDirectory / ".workspace.md.XXXXXX").string();
    // Replaces the X's in place, so from here on the string holds the real file name that unlink
    // and rename need. Sharing the target's folder keeps the rename within one file system.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) fail("Cannot create a temporary file", workspaceDirectory, errno);
    // Always throws, through fail(), so code after a call to it never runs with a failed result.
    // For use only while the descriptor is open.
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(what, target, error);
    };
    // An ordinary document's permissions, not mkstemp's owner-only ones.
    if (::fchmod(fd, 0644) != 0) abandon("Cannot set the file's permissions", errno);
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next pass starts at
    // offset 4096 with 5904 left. Empty text skips the loop and yields an empty file.
    for (std::size_t written = 0; written < text.size();) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            // Interrupted by a signal before anything was written, so the same range is tried
            // again.
            if (errno == EINTR) continue;
            abandon("Cannot write the file", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so the target's name is not switched to contents that the system
    // has yet to store.
    if (::fsync(fd) != 0) abandon("Cannot write the file", errno);
    // Handled apart from abandon(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("Cannot write the file", target, error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("Cannot replace the file", target, error);
    }
    return target;
}

}  // namespace lumeno::WorkspaceDocument
