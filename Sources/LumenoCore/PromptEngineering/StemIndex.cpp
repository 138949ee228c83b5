#include "PromptEngineering/StemIndex.hpp"

#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <numeric>

namespace lumeno::Lex {

namespace {

using Found = StemIndex::Found;

constexpr std::uint32_t unknown = static_cast<std::uint32_t>(-1);
// Symbols below this are plain ASCII characters, each its own byte.
constexpr std::uint32_t firstNumbered = 0x80;
// Long stems match when they share all but one of their first characters; at least five each.
constexpr std::size_t longStem = 5;

void merge(Found& into, const Found& from) {
    if (from.found()) {
        into.last = into.found() ? std::max(into.last, from.last) : from.last;
        into.first = std::min(into.first, from.first);
    }
    into.leastMark = std::min(into.leastMark, from.leastMark);
}

Found merged(Found a, const Found& b) {
    merge(a, b);
    return a;
}

using Characters = std::unordered_map<std::string, std::uint32_t>;

// The characters of a stem as symbols: a plain ASCII character is its byte, any other the number
// it was given when first met, or `unknown` when it is not numbered.
std::vector<std::uint32_t> spell(std::string_view stem, const Characters& known, Characters* numbering) {
    const std::vector<std::size_t> bounds = text::graphemeBoundaries(stem);
    std::vector<std::uint32_t> out;
    out.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view character = stem.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (character.size() == 1 && static_cast<unsigned char>(character[0]) < firstNumbered) {
            out.push_back(static_cast<unsigned char>(character[0]));
        } else if (auto number = known.find(std::string(character)); number != known.end()) {
            out.push_back(number->second);
        } else if (numbering) {
            const auto next = static_cast<std::uint32_t>(firstNumbered + numbering->size());
            numbering->emplace(character, next);
            out.push_back(next);
        } else {
            out.push_back(unknown);
        }
    }
    return out;
}

}  // namespace

StemIndex::StemIndex(const std::vector<std::string>& stems, const std::vector<std::size_t>& marks) {
    for (std::size_t p = 0; p < stems.size(); ++p) {
        RunCancellation::check();
        merge(byName_[stems[p]], Found{p, p, p < marks.size() ? marks[p] : none});
    }

    std::vector<std::vector<std::uint32_t>> spelled;
    std::vector<const Found*> at;
    spelled.reserve(byName_.size());
    for (const auto& [name, found] : byName_) {
        RunCancellation::check();
        spelled.push_back(spell(name, characters_, &characters_));
        at.push_back(&found);
    }
    std::vector<std::uint32_t> order(spelled.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return spelled[a] < spelled[b]; });
    offsets_.reserve(order.size() + 1);
    positions_.reserve(order.size());
    offsets_.push_back(0);
    for (std::uint32_t i : order) {
        symbols_.insert(symbols_.end(), spelled[i].begin(), spelled[i].end());
        offsets_.push_back(symbols_.size());
        positions_.push_back(*at[i]);
    }
    build();
}

// The compacted trie of the sorted stems: a node where stems part or one ends. The stems below a
// node are a run of the sorted list, and share its characters up to its depth.
void StemIndex::build() {
    struct Task {
        std::uint32_t node, from, to;
    };
    nodes_.push_back(Node{});
    std::vector<Task> tasks{{0, 0, static_cast<std::uint32_t>(positions_.size())}};
    while (!tasks.empty()) {
        RunCancellation::check();
        Task task = tasks.back();
        tasks.pop_back();
        const std::size_t depth = nodes_[task.node].depth;
        if (task.from < task.to && lengthOf(task.from) == depth) nodes_[task.node].ending = positions_[task.from++];
        nodes_[task.node].firstChild = static_cast<std::uint32_t>(nodes_.size());
        for (std::uint32_t from = task.from; from < task.to;) {
            const std::uint32_t symbol = symbolAt(from, depth);
            std::uint32_t to = from + 1;
            while (to < task.to && symbolAt(to, depth) == symbol) ++to;
            // Sorted stems share with each other what the first and last of them share.
            std::size_t childDepth = depth + 1;
            const std::size_t shortest = std::min(lengthOf(from), lengthOf(to - 1));
            while (childDepth < shortest && symbolAt(from, childDepth) == symbolAt(to - 1, childDepth)) ++childDepth;
            Node child;
            child.depth = childDepth;
            child.spelling = from;
            tasks.push_back({static_cast<std::uint32_t>(nodes_.size()), from, to});
            nodes_.push_back(child);
            ++nodes_[task.node].children;
            from = to;
        }
    }
    // Children come after their parent, so one pass from the end sums each node's subtree.
    for (std::size_t n = nodes_.size(); n-- > 0;) {
        Node& node = nodes_[n];
        for (std::uint32_t c = node.firstChild; c < node.firstChild + node.children; ++c) {
            const Node& child = nodes_[c];
            merge(node.below, merged(child.ending, child.below));
            if (child.depth == node.depth + 1) merge(node.endingOneBelow, child.ending);
        }
    }
}

Found StemIndex::find(std::string_view stem) const {
    Found out;
    const auto byName = [&](const std::string& name) {
        if (auto known = byName_.find(name); known != byName_.end()) merge(out, known->second);
    };
    // Equal, or apart by a final "e" either way.
    byName(std::string(stem));
    byName(std::string(stem) + "e");
    if (!stem.empty() && stem.back() == 'e') byName(std::string(stem.substr(0, stem.size() - 1)));

    const std::vector<std::uint32_t> x = spell(stem, characters_, nullptr);
    const std::size_t n = x.size();
    if (n < longStem) return out;
    // Walk down x's characters; `at` of them are matched, at `node` or on the edge into it.
    std::uint32_t node = 0;
    for (std::size_t at = 0;;) {
        const Node& here = nodes_[node];
        if (at == here.depth) {
            // Longer stems share x's first n - 1 characters; a shorter one of m characters
            // shares its own first m - 1, and so ends one character below a node x passes.
            if (at == n - 1) {
                merge(out, here.below);
                break;
            }
            if (at + 1 >= longStem) merge(out, here.endingOneBelow);
            const auto first = nodes_.begin() + here.firstChild;
            const auto next = std::lower_bound(first, first + here.children, x[at], [&](const Node& child, std::uint32_t s) {
                return symbolAt(child.spelling, at) < s;
            });
            if (next == first + here.children || symbolAt(next->spelling, at) != x[at]) break;
            node = static_cast<std::uint32_t>(next - nodes_.begin());
            ++at;
            continue;
        }
        if (at == n - 1) {
            merge(out, merged(here.ending, here.below));
            break;
        }
        if (at + 1 >= longStem && here.depth == at + 1) merge(out, here.ending);
        if (symbolAt(here.spelling, at) != x[at]) break;
        ++at;
    }
    return out;
}

}  // namespace lumeno::Lex
