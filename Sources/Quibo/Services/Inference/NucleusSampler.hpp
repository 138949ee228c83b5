#pragma once

// The draw of each generated token: the logits divided by the temperature, then the nucleus
// (the smallest set of most probable tokens whose probability reaches `topP`), renormalised,
// then a seeded draw. It draws from the distribution llama.cpp's chain temp → top-p → dist
// defines, with the same random numbers for the same seed, but never sorts the vocabulary:
// that chain sorts all 151,936 candidates of a flat distribution for every token, which costs
// a quarter of the generation time of a small model.
//
// How: one pass for the largest logit, one for each token's weight exp(logit/T − max/T) and
// a histogram of that weight's mass by exponent; the nucleus ends in the one bucket where the
// running mass reaches `topP`, and the draw lands in one bucket, so only those two buckets
// are ever sorted.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace quibo {

class NucleusSampler {
public:
    struct Candidate {
        int token = 0;
        float logit = 0;        // divided by the temperature
        float probability = 0;  // within the nucleus
        bool operator==(const Candidate&) const = default;
    };

    // `temperature` above 0; `topP` in (0, 1].
    NucleusSampler(float temperature, float topP, std::uint32_t seed);

    // Draws a token from `logits`, one per token of the vocabulary (at least one). Logits that
    // are not numbers count as impossible tokens; when no token has a finite weight, the
    // first largest logit is chosen.
    int sample(std::span<const float> logits);

    // The nucleus of the last draw, most probable first, equal logits by token. Computed on
    // demand: the draw itself never orders the whole nucleus.
    std::vector<Candidate> candidates() const;

private:
    struct Token {
        int token;
        float logit;
        float weight;
    };

    void weigh(std::span<const float> logits);
    void collectBucket(int bucket, std::vector<Token>& into) const;
    int bucketOf(float exponent) const;
    int firstOfNucleus() const;

    float temperature_;
    float topP_;
    std::mt19937 random_;

    // Of the last draw.
    int vocabularySize_ = 0;
    float top_ = 0;                    // the largest logit divided by the temperature
    std::vector<float> scaledLogits_;     // logit/T per token; its exponent is that − top
    std::vector<float> weights_;       // exp of the exponent, per token
    std::vector<double> bucketMass_;   // weight by bucket, the largest exponents first
    std::vector<int> bucketSize_;      // tokens by bucket
    double total_ = 0;                 // weight of the whole vocabulary
    int lastBucket_ = 0;               // the bucket where the nucleus ends
    std::vector<Token> boundary_;      // that bucket's tokens in order, the nucleus's part only
    double nucleusMass_ = 0;
    std::vector<Token> drawBucket_;
    int chosen_ = -1;                  // the token of a draw without a distribution
};

}  // namespace quibo
