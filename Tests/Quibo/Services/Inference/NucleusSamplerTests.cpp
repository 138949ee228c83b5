// The nucleus sampler against llama.cpp's own chain temp 0.2 → top-p 0.9 → dist, the chain the
// runtime used before, over logits of the vocabulary's real size: the same nucleus with the
// same probabilities, and for the same seed the same tokens.
//
// llama.cpp sums the vocabulary's weights and the nucleus's probabilities in float, so over
// thousands of candidates its cut can land a token or two off the exact one; the nucleus is
// therefore checked against exact sums, and llama.cpp's cut only to within its rounding.

#include "Services/Inference/NucleusSampler.hpp"

#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

using namespace quibo;

namespace {

constexpr int vocabulary = 151936;
constexpr float temperature = 0.2f;
constexpr float topP = 0.9f;

struct Sampler {
    explicit Sampler(llama_sampler* chain) : chain(chain) {}
    ~Sampler() { llama_sampler_free(chain); }
    llama_sampler* chain;
};

// llama.cpp's nucleus: temp → top-p, in its order, probabilities over the whole vocabulary.
std::vector<llama_token_data> llamaNucleus(const std::vector<float>& logits) {
    Sampler sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler_chain_add(sampler.chain, llama_sampler_init_temp(temperature));
    llama_sampler_chain_add(sampler.chain, llama_sampler_init_top_p(topP, 1));
    std::vector<llama_token_data> candidates(logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i) candidates[i] = {static_cast<llama_token>(i), logits[i], 0.0f};
    llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
    llama_sampler_apply(sampler.chain, &array);
    candidates.resize(array.size);
    return candidates;
}

// The nucleus summed exactly (long double) over the same divided logits and exponents, with
// the running mass at each cut from the first candidate on.
struct ExactNucleus {
    std::vector<int> tokens;
    std::vector<long double> share;  // running mass ÷ the whole, after each token in order
    std::vector<long double> probability;
};

ExactNucleus exactNucleus(const std::vector<float>& logits) {
    std::vector<float> scaled(logits.size());
    float top = -INFINITY;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        scaled[i] = logits[i] / temperature;
        if (scaled[i] > top) top = scaled[i];
    }
    std::vector<long double> weight(logits.size());
    long double total = 0;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        const float exponent = scaled[i] - top;
        weight[i] = std::isnan(exponent) ? 0.0L : std::exp(static_cast<long double>(exponent));
        total += weight[i];
    }
    std::vector<int> order(logits.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return scaled[a] != scaled[b] ? scaled[a] > scaled[b] : a < b; });
    ExactNucleus exact;
    long double running = 0;
    std::size_t size = 0;
    for (int token : order) {
        running += weight[token];
        exact.share.push_back(running / total);
        if (size == 0) exact.tokens.push_back(token);
        if (size == 0 && running >= topP * total) size = exact.tokens.size();
        if (size > 0 && exact.share.size() >= size + 64) break;
    }
    exact.tokens.resize(size);
    for (int token : exact.tokens) exact.probability.push_back(weight[token] / (exact.share[size - 1] * total));
    return exact;
}

// The token llama.cpp's dist sampler draws from `candidates`, walked in their order.
int llamaDraw(llama_sampler* dist, const std::vector<NucleusSampler::Candidate>& candidates) {
    std::vector<llama_token_data> data;
    for (const auto& c : candidates) data.push_back({c.token, c.logit, 0.0f});
    llama_token_data_array array{data.data(), data.size(), -1, false};
    llama_sampler_apply(dist, &array);
    return data[array.selected].id;
}

std::vector<float> logitsOf(int size, const std::function<float(std::mt19937&, int)>& value) {
    std::mt19937 random(7);
    std::vector<float> logits(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) logits[static_cast<std::size_t>(i)] = value(random, i);
    return logits;
}

float normal(std::mt19937& random, float mean, float deviation) {
    return std::normal_distribution<float>(mean, deviation)(random);
}

}  // namespace

TEST(NucleusSampler, DrawsTheNucleusAndTheTokensOfLlamaCppsChain) {
    struct Case {
        const char* name;
        std::vector<float> logits;
        int draws;
        bool llamaSortsIt = true;
    };
    const Case cases[] = {
        // Thousands of tokens in the nucleus, as a random-weight model gives.
        {"flat", logitsOf(vocabulary, [](auto& r, int) { return std::uniform_real_distribution<float>(0, 8)(r); }), 100},
        {"bell-shaped", logitsOf(vocabulary, [](auto& r, int) { return normal(r, 0, 1); }), 100},
        {"a few strong tokens", logitsOf(vocabulary, [](auto& r, int i) { return i % 997 == 3 ? normal(r, 12, 0.3f) : normal(r, 0, 2); }), 100},
        // One candidate left, as a trained model gives most of the time.
        {"peaked", logitsOf(vocabulary, [](auto& r, int i) { return i == 90000 ? 25.0f : normal(r, 0, 2); }), 10},
        {"a single huge logit", logitsOf(vocabulary, [](auto& r, int i) { return i == 5 ? 1e4f : normal(r, 0, 2); }), 10},
        // Divided by the temperature it overflows the int of llama.cpp's bucket sort, which
        // then files it among the smallest and leaves a nucleus of 127,232 other tokens.
        {"a logit beyond llama.cpp's sort", logitsOf(vocabulary, [](auto& r, int i) { return i == 5 ? 1e30f : normal(r, 0, 2); }), 10, false},
        {"ties", logitsOf(vocabulary, [](auto& r, int) { return std::floor(std::uniform_real_distribution<float>(0, 4)(r)); }), 50},
        {"ties at the top", logitsOf(vocabulary, [](auto& r, int i) { return i % 5000 == 1 ? 9.0f : normal(r, 0, 1); }), 50},
        {"very negative", logitsOf(vocabulary, [](auto& r, int) { return normal(r, -3e4f, 1); }), 50},
        {"masked to the lowest float", logitsOf(vocabulary, [](auto& r, int i) { return i % 3000 == 0 ? normal(r, 0, 0.5f) : -3.4e38f; }), 50},
        {"masked to minus infinity", logitsOf(vocabulary, [](auto& r, int i) { return i % 3000 == 0 ? normal(r, 0, 0.5f) : -INFINITY; }), 50},
        {"small vocabulary", {0.1f, 0.11f, 0.09f}, 100},
        {"one token", {3.0f}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t seed = 1234;
        NucleusSampler sampler(temperature, topP, seed);
        Sampler dist(llama_sampler_init_dist(seed));
        for (int draw = 0; draw < c.draws; ++draw) {
            const int token = sampler.sample(c.logits);
            const auto candidates = sampler.candidates();
            ASSERT_EQ(token, llamaDraw(dist.chain, candidates)) << "draw " << draw;
            if (draw > 0) continue;

            const auto exact = exactNucleus(c.logits);
            ASSERT_EQ(candidates.size(), exact.tokens.size());
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(candidates[i].token, exact.tokens[i]);
                EXPECT_NEAR(candidates[i].probability, exact.probability[i], 1e-6 * exact.probability[i]);
            }

            if (!c.llamaSortsIt) continue;
            // llama.cpp's nucleus: the same candidates with the same logits and shares of the
            // whole, up to a cut that its float sums move by at most their rounding.
            const auto llama = llamaNucleus(c.logits);
            const std::size_t common = std::min(llama.size(), candidates.size());
            std::vector<int> ours, theirs;
            for (std::size_t i = 0; i < common; ++i) {
                SCOPED_TRACE(i);
                // Of tokens that tie at the cut, llama.cpp keeps the ones its sort happens to put first.
                if (candidates[i].logit != candidates[common - 1].logit) {
                    ours.push_back(candidates[i].token);
                    theirs.push_back(llama[i].id);
                }
                EXPECT_EQ(candidates[i].logit, llama[i].logit);
                // Ratios: llama.cpp's float sum of the whole vocabulary is off by up to 10⁻⁴.
                const double ratio = candidates[i].probability / candidates[0].probability;
                const double llamaRatio = llama[i].p / llama[0].p;
                EXPECT_NEAR(ratio, llamaRatio, 2e-6 * llamaRatio);
            }
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
            EXPECT_EQ(ours, theirs);
            // llama.cpp's cut is where the exact running share crosses top-p, give or take its rounding.
            const long double rounding = static_cast<long double>(c.logits.size() + llama.size()) * 0x1p-24L;
            ASSERT_LE(llama.size(), exact.share.size());
            EXPECT_GE(exact.share[llama.size() - 1], topP - rounding) << "llama.cpp's cut " << llama.size();
            if (llama.size() > 1) EXPECT_LT(exact.share[llama.size() - 2], topP + rounding) << "llama.cpp's cut " << llama.size();
        }
    }
}

TEST(NucleusSampler, ReproducesItsDrawsForASeedAndDiffersAcrossSeeds) {
    const auto logits = logitsOf(vocabulary, [](auto& r, int) { return normal(r, 0, 1); });
    auto draws = [&](std::uint32_t seed) {
        NucleusSampler sampler(temperature, topP, seed);
        std::vector<int> tokens;
        for (int i = 0; i < 30; ++i) tokens.push_back(sampler.sample(logits));
        return tokens;
    };
    EXPECT_EQ(draws(1), draws(1));
    EXPECT_NE(draws(1), draws(2));
}

TEST(NucleusSampler, LogitsWithoutADistributionGiveTheLargest) {
    struct Case {
        const char* name;
        std::vector<float> logits;
        int token;
    };
    const Case cases[] = {
        {"all minus infinity", {-INFINITY, -INFINITY, -INFINITY}, 0},
        {"plus infinity", {1.0f, INFINITY, 2.0f}, 1},
        {"not a number first", {NAN, 1.0f, 3.0f}, 2},
        {"only not a number", {NAN, NAN}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NucleusSampler sampler(temperature, topP, 1);
        EXPECT_EQ(sampler.sample(c.logits), c.token);
        ASSERT_EQ(sampler.candidates().size(), 1u);
        EXPECT_EQ(sampler.candidates().front().probability, 1.0f);
    }
}
