#include "PromptEngineering/LineIndex.hpp"

#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/RunCancellation.hpp"

#include <algorithm>

namespace lumeno {

namespace {

// The fewest of `size` words that reach `share` of them, worked out in the same floating point
// as the tests themselves.
std::size_t leastShared(std::size_t size, double share) {
    std::size_t shared = 0;
    while (shared < size && static_cast<double>(shared) / static_cast<double>(size) < share) ++shared;
    return shared;
}

// How many of a side's rarest words hold one of every shared set that large: all but the words
// such a set could do without (all of them when the share asks for no word at all).
std::size_t rarestHolding(std::size_t size, double share) {
    return std::min(size, size - leastShared(size, share) + 1);
}

}  // namespace

LineIndex::LineIndex(Match match, const std::vector<std::string>& lines, const std::vector<std::string>& asked,
                     double share)
    : match_(match), share_(match == Match::similar ? PromptOptimizer::similarityShare : share) {
    std::vector<std::set<std::string>> lineWords;
    lineWords.reserve(lines.size());
    std::vector<std::set<std::string>> askedWords;
    askedWords.reserve(asked.size());
    std::unordered_map<std::string, std::uint32_t> counts;
    for (const std::string& line : lines) {
        lineWords.push_back(PromptOptimizer::contentWords(line));
        for (const std::string& word : lineWords.back()) ++counts[word];
    }
    for (const std::string& text : asked) {
        askedWords.push_back(PromptOptimizer::contentWords(text));
        for (const std::string& word : askedWords.back()) ++counts[word];
    }
    // Ids in order of first sight, so that equal counts are ordered the same on every run.
    for (const auto* sets : {&lineWords, &askedWords})
        for (const auto& words : *sets)
            for (const std::string& word : words)
                if (!ranks_.contains(word)) ranks_.emplace(word, Rank{counts[word], nextID_++});
    for (const auto& words : lineWords) {
        RunCancellation::check();
        file(ranksOf(words, true));
    }
}

LineIndex::Ranks LineIndex::ranksOf(const std::set<std::string>& words, bool assignNew) {
    Ranks out;
    out.reserve(words.size());
    for (const std::string& word : words) {
        auto found = ranks_.find(word);
        if (found == ranks_.end() && assignNew) found = ranks_.emplace(word, Rank{0, nextID_++}).first;
        out.push_back(found->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

LineIndex::Ranks LineIndex::ranksOf(const std::set<std::string>& words) const {
    // A word no line holds gets a rank of its own beyond every given one: rarer than all, and
    // never shared.
    Ranks out;
    out.reserve(words.size());
    std::uint32_t unseen = nextID_;
    for (const std::string& word : words) {
        const auto found = ranks_.find(word);
        out.push_back(found == ranks_.end() ? Rank{0, unseen++} : found->second);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t LineIndex::filedCount(std::size_t size) const {
    // A text's coverage asks nothing of the line's size: every word of the line may be the shared one.
    return match_ == Match::coversText ? size : rarestHolding(size, share_);
}

std::size_t LineIndex::probedCount(std::size_t size) const {
    return match_ == Match::coveredByText ? size : rarestHolding(size, share_);
}

bool LineIndex::matches(std::size_t textSize, std::size_t lineSize, std::size_t shared) const {
    switch (match_) {
    case Match::similar: return PromptOptimizer::similarOverlap(textSize, lineSize, shared);
    case Match::coveredByText:
        return lineSize > 0 && static_cast<double>(shared) / static_cast<double>(lineSize) >= share_;
    case Match::coversText:
        return textSize > 0 && static_cast<double>(shared) / static_cast<double>(textSize) >= share_;
    }
    return false;
}

void LineIndex::file(Ranks ranks) {
    const auto index = static_cast<std::uint32_t>(lines_.size());
    // A line without content words matches nothing, so it is filed under none.
    const std::size_t filed = ranks.empty() ? 0 : filedCount(ranks.size());
    for (std::size_t i = 0; i < filed; ++i) filed_[ranks[i].id].push_back(index);
    lines_.push_back(std::move(ranks));
    comparedIn_.push_back(0);
}

void LineIndex::add(std::string_view line) { file(ranksOf(PromptOptimizer::contentWords(line), true)); }

template <typename Wanted, typename Found>
void LineIndex::search(std::string_view text, Wanted wanted, Found found) const {
    const Ranks words = ranksOf(PromptOptimizer::contentWords(text));
    if (words.empty()) return;
    const std::uint64_t question = ++questions_;
    const std::size_t probed = probedCount(words.size());
    for (std::size_t i = 0; i < probed; ++i) {
        if (words[i].id >= nextID_) continue;
        const auto lines = filed_.find(words[i].id);
        if (lines == filed_.end()) continue;
        for (const std::uint32_t index : lines->second) {
            if (!wanted(index)) break;
            if (comparedIn_[index] == question) continue;
            comparedIn_[index] = question;
            const Ranks& line = lines_[index];
            std::size_t shared = 0;
            for (auto a = words.begin(), b = line.begin(); a != words.end() && b != line.end();) {
                if (*a < *b) ++a;
                else if (*b < *a) ++b;
                else ++shared, ++a, ++b;
            }
            if (!matches(words.size(), line.size(), shared)) continue;
            if (found(index) == Next::stop) return;
            break;
        }
    }
}

bool LineIndex::any(std::string_view text) const {
    bool matched = false;
    search(
        text, [](std::size_t) { return true; },
        [&](std::size_t) {
            matched = true;
            return Next::stop;
        });
    return matched;
}

std::optional<std::size_t> LineIndex::first(std::string_view text) const {
    // Each word's lines are in the order they were filed, so a word's lines are read only up to
    // the first that matches, or up to the earliest match found under another word: when many
    // lines match (a thousand rules about one thing), a text meets only a few of them.
    std::optional<std::size_t> earliest;
    search(
        text, [&](std::size_t index) { return !earliest || index < *earliest; },
        [&](std::size_t index) {
            earliest = index;
            return Next::nextWord;
        });
    return earliest;
}

}  // namespace lumeno
