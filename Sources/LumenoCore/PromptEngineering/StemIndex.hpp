#pragma once

// The stems of one long text (a clause that may be a whole request) filed so that, for any stem,
// the positions of the stems `sameStems` with it are known without reading the text again: a
// request of thousands of rules asks about each rule's object in time that grows with the
// object, not with the text.
//
// `sameStems` is not an equality: long stems also match when they differ only in the last
// character of the shorter one. Two long stems x and y (at least five characters each) match
// when they share all but the last character of the shorter one, so the stems that match a stem
// of n characters are those that share its first n - 1 characters and have n or more, and, for
// each shorter length m of five or more, those of exactly m characters that share its first
// m - 1. The distinct stems are kept in a trie of their characters, with the first and last
// position below each node and of the stems one character below it, so a look-up walks the
// stem's own characters once. Equal stems and stems apart by a final "e" are looked up by name.
//
//     const StemIndex index(clauseStems, {});
//     if (index.find("screen").found()) …   // a word of the clause is the same as "screen"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumeno::Lex {

class StemIndex {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Where the stems that are the same as a looked-up stem stand; `none` where nothing does.
    struct Found {
        std::size_t first = none;
        std::size_t last = none;
        // The least mark given to any of those positions.
        std::size_t leastMark = none;

        bool found() const { return first != none; }
    };

    // `marks` holds a value for each position, or nothing at all; `none` marks nothing.
    StemIndex(const std::vector<std::string>& stems, const std::vector<std::size_t>& marks);

    // What `sameStems(s, stem)` finds over every stem s passed in, position by position.
    Found find(std::string_view stem) const;

private:
    struct Node {
        std::size_t depth = 0;
        // A stem below the node, whose characters spell the edges down to it.
        std::uint32_t spelling = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t children = 0;
        // The stem that ends at the node, the stems below it, and the stems one character below.
        Found ending, below, endingOneBelow;
    };

    std::uint32_t symbolAt(std::uint32_t stem, std::size_t at) const {
        return symbols_[offsets_[stem] + at];
    }
    std::size_t lengthOf(std::uint32_t stem) const { return offsets_[stem + 1] - offsets_[stem]; }
    void build();

    std::unordered_map<std::string, Found> byName_;
    // The numbers of the characters that are not plain ASCII.
    std::unordered_map<std::string, std::uint32_t> characters_;
    // The distinct stems' symbols, one after another, in the trie's order.
    std::vector<std::uint32_t> symbols_;
    std::vector<std::size_t> offsets_;
    std::vector<Found> positions_;
    std::vector<Node> nodes_;
};

}  // namespace lumeno::Lex
