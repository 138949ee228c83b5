#include "Services/Inference/NucleusSampler.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quibo {

namespace {

// Buckets of the exponent logit/T − max/T over [−range, 0], the largest first, and one more
// for everything below. A token that far below the largest weighs at most e^−24 of it, so all
// of them together hold less than 10⁻⁵ of the mass of a vocabulary of 151,936 tokens: the
// nucleus always ends inside the range, and the last bucket is read only when `topP` is 1.
constexpr int bucketCount = 4096;
constexpr float bucketRange = 24.0f;
constexpr float bucketScale = bucketCount / bucketRange;

// Below this exp() of a float is 0 or a denormal that no sum of weights can notice.
constexpr float smallestExponent = -87.3f;

bool before(float logitA, int tokenA, float logitB, int tokenB) {
    return logitA != logitB ? logitA > logitB : tokenA < tokenB;
}

// exp(x) for x ≤ 0 to within about one unit in the last place (the Cephes polynomial), 8 at a
// time; 0 below `smallestExponent`, and for −∞.
__m256 exp8(__m256 x) {
    const __m256 tiny = _mm256_cmp_ps(x, _mm256_set1_ps(smallestExponent), _CMP_LT_OQ);
    x = _mm256_max_ps(x, _mm256_set1_ps(smallestExponent));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    const __m256 y = _mm256_add_ps(_mm256_fmadd_ps(_mm256_mul_ps(p, r), r, r), _mm256_set1_ps(1.0f));
    const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_andnot_ps(tiny, _mm256_mul_ps(y, _mm256_castsi256_ps(scale)));
}

}  // namespace

NucleusSampler::NucleusSampler(float temperature, float topP, std::uint32_t seed)
    : temperature_(temperature), topP_(topP), random_(seed) {}

int NucleusSampler::bucketOf(float exponent) const {
    if (!(exponent >= -bucketRange)) return bucketCount;  // far below, −∞ or not a number
    return std::min(static_cast<int>(-exponent * bucketScale), bucketCount - 1);
}

// Leaves the logits divided by the temperature in `scaledLogits_` (the exponent is that minus
// `top_`, formed the same way wherever it is needed, so a token always lands in the same
// bucket), the weights in `weights_`, their sum in `total_` and their mass by bucket.
void NucleusSampler::weigh(std::span<const float> logits) {
    const std::size_t count = logits.size();
    const std::size_t padded = (count + 7) / 8 * 8;
    scaledLogits_.resize(padded);
    weights_.resize(padded);
    bucketMass_.assign(bucketCount + 1, 0.0);
    bucketSize_.assign(bucketCount + 1, 0);

    // The tail is read through a copy padded with −∞, which weighs nothing.
    float tail[8];
    std::fill(std::begin(tail), std::end(tail), -std::numeric_limits<float>::infinity());
    std::copy(logits.begin() + static_cast<std::ptrdiff_t>(count / 8 * 8), logits.end(), tail);
    auto load = [&](std::size_t i) {
        return i + 8 <= count ? _mm256_loadu_ps(logits.data() + i) : _mm256_loadu_ps(tail);
    };

    // Not-a-number logits lose every comparison here, so they never become the largest.
    __m256 largest = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i < padded; i += 8) largest = _mm256_max_ps(load(i), largest);
    float lanes[8];
    _mm256_storeu_ps(lanes, largest);
    float maximum = lanes[0];
    for (float lane : lanes) maximum = std::max(lane, maximum);
    // Dividing by a positive number keeps the order, so this is the largest of the divided
    // logits, the value llama.cpp subtracts.
    top_ = maximum / temperature_;

    const __m256 temperature = _mm256_set1_ps(temperature_);
    const __m256 top = _mm256_set1_ps(top_);
    const __m256 rangeStart = _mm256_set1_ps(-bucketRange);
    const __m256 minusInfinity = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256d sumLow = _mm256_setzero_pd(), sumHigh = _mm256_setzero_pd();
    for (std::size_t i = 0; i < padded; i += 8) {
        const __m256 scaled = _mm256_div_ps(load(i), temperature);
        // A not-a-number exponent (a NaN logit, or ∞ − ∞) becomes −∞: the token weighs nothing.
        const __m256 exponent = _mm256_max_ps(_mm256_sub_ps(scaled, top), minusInfinity);
        const __m256 weight = exp8(exponent);
        _mm256_storeu_ps(scaledLogits_.data() + i, scaled);
        _mm256_storeu_ps(weights_.data() + i, weight);
        sumLow = _mm256_add_pd(sumLow, _mm256_cvtps_pd(_mm256_castps256_ps128(weight)));
        sumHigh = _mm256_add_pd(sumHigh, _mm256_cvtps_pd(_mm256_extractf128_ps(weight, 1)));
        auto inRange = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(exponent, rangeStart, _CMP_GE_OQ)));
        while (inRange) {
            const std::size_t token = i + static_cast<std::size_t>(__builtin_ctz(inRange));
            inRange &= inRange - 1;
            const int bucket = bucketOf(scaledLogits_[token] - top_);
            bucketMass_[bucket] += weights_[token];
            ++bucketSize_[bucket];
        }
    }
    double sums[8];
    _mm256_storeu_pd(sums, sumLow);
    _mm256_storeu_pd(sums + 4, sumHigh);
    total_ = 0;
    for (double sum : sums) total_ += sum;

    double inRangeMass = 0;
    int inRangeSize = 0;
    for (int bucket = 0; bucket < bucketCount; ++bucket) {
        inRangeMass += bucketMass_[bucket];
        inRangeSize += bucketSize_[bucket];
    }
    bucketMass_[bucketCount] = std::max(total_ - inRangeMass, 0.0);
    bucketSize_[bucketCount] = static_cast<int>(count) - inRangeSize;
}

// The tokens of one bucket in draw order: larger divided logit first, equal ones by token.
void NucleusSampler::collectBucket(int bucket, std::vector<Token>& into) const {
    into.clear();
    const std::size_t count = static_cast<std::size_t>(vocabularySize_);
    // A loose window on the exponent passes the bucket's tokens and few others; the bucket
    // itself is decided exactly as the histogram decided it.
    const float high = bucket >= bucketCount ? 0.0f : -static_cast<float>(bucket) / bucketScale + 1e-3f;
    const float low = bucket >= bucketCount ? -std::numeric_limits<float>::infinity()
                                            : -static_cast<float>(bucket + 1) / bucketScale - 1e-3f;
    const __m256 top = _mm256_set1_ps(top_);
    const __m256 windowLow = _mm256_set1_ps(low), windowHigh = _mm256_set1_ps(high);
    for (std::size_t i = 0; i < count; i += 8) {
        const __m256 exponent = _mm256_sub_ps(_mm256_loadu_ps(scaledLogits_.data() + i), top);
        auto near = static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_and_ps(_mm256_cmp_ps(exponent, windowLow, _CMP_GE_OQ), _mm256_cmp_ps(exponent, windowHigh, _CMP_LE_OQ))));
        if (bucket >= bucketCount) near = 0xFF;  // everything below the range, and NaN
        while (near) {
            const std::size_t token = i + static_cast<std::size_t>(__builtin_ctz(near));
            near &= near - 1;
            if (token >= count || bucketOf(scaledLogits_[token] - top_) != bucket) continue;
            // Not a number sorts as −∞, so that the order stays an order.
            const float logit = std::isnan(scaledLogits_[token]) ? -std::numeric_limits<float>::infinity() : scaledLogits_[token];
            into.push_back({static_cast<int>(token), logit, weights_[token]});
        }
    }
    std::sort(into.begin(), into.end(), [](const Token& a, const Token& b) { return before(a.logit, a.token, b.logit, b.token); });
}

int NucleusSampler::sample(std::span<const float> logits) {
    vocabularySize_ = static_cast<int>(logits.size());
    chosen_ = -1;
    boundary_.clear();
    weigh(logits);
    // Two 32-bit numbers of the generator for each draw, as llama.cpp's dist sampler takes them.
    std::uniform_real_distribution<double> uniform(0.0f, 1.0f);

    if (!(total_ > 0) || !std::isfinite(total_)) {
        // No finite distribution (every logit −∞ or not a number, or one of +∞): the largest.
        int best = -1;
        for (int token = 0; token < vocabularySize_; ++token)
            if (!std::isnan(logits[token]) && (best < 0 || logits[token] > logits[best])) best = token;
        chosen_ = std::max(best, 0);
        uniform(random_);
        return chosen_;
    }

    // The nucleus: the most probable tokens until their mass reaches `topP` of the whole, the
    // token that reaches it included.
    const double goal = static_cast<double>(topP_) * total_;
    double mass = 0;
    int size = 0;
    lastBucket_ = 0;
    while (lastBucket_ < bucketCount && !(bucketSize_[lastBucket_] > 0 && mass + bucketMass_[lastBucket_] >= goal)) {
        mass += bucketMass_[lastBucket_];
        size += bucketSize_[lastBucket_];
        ++lastBucket_;
    }
    collectBucket(lastBucket_, boundary_);
    std::size_t kept = 0;
    while (kept < boundary_.size()) {
        mass += boundary_[kept++].weight;
        if (mass >= goal) break;
    }
    boundary_.resize(kept);
    size += static_cast<int>(kept);
    nucleusMass_ = mass;

    const double position = uniform(random_);
    if (size == 1) return boundary_.empty() ? firstOfNucleus() : boundary_.front().token;

    // The token where the running mass, in draw order, reaches the drawn fraction of the nucleus.
    const double target = nucleusMass_ * position;
    double running = 0;
    for (int bucket = 0; bucket < lastBucket_; ++bucket) {
        if (bucketSize_[bucket] == 0 || running + bucketMass_[bucket] < target) {
            running += bucketMass_[bucket];
            continue;
        }
        collectBucket(bucket, drawBucket_);
        for (const auto& token : drawBucket_) {
            running += token.weight;
            if (running >= target) return token.token;
        }
        return drawBucket_.back().token;  // the bucket's sum in another order fell short by a rounding
    }
    for (const auto& token : boundary_) {
        running += token.weight;
        if (running >= target) return token.token;
    }
    if (!boundary_.empty()) return boundary_.back().token;
    // Rounding carried the target past a nucleus that ends in an empty bucket: its last token.
    for (int bucket = lastBucket_ - 1; bucket >= 0; --bucket) {
        if (bucketSize_[bucket] == 0) continue;
        collectBucket(bucket, drawBucket_);
        return drawBucket_.back().token;
    }
    return 0;
}

int NucleusSampler::firstOfNucleus() const {
    for (int bucket = 0; bucket < lastBucket_; ++bucket) {
        if (bucketSize_[bucket] == 0) continue;
        std::vector<Token> tokens;
        collectBucket(bucket, tokens);
        return tokens.front().token;
    }
    return 0;
}

std::vector<NucleusSampler::Candidate> NucleusSampler::candidates() const {
    if (chosen_ >= 0) return {{chosen_, scaledLogits_.empty() ? 0.0f : scaledLogits_[chosen_], 1.0f}};
    std::vector<Token> tokens;
    for (int token = 0; token < vocabularySize_; ++token)
        if (bucketOf(scaledLogits_[token] - top_) < lastBucket_) tokens.push_back({token, scaledLogits_[token], weights_[token]});
    std::sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) { return before(a.logit, a.token, b.logit, b.token); });
    tokens.insert(tokens.end(), boundary_.begin(), boundary_.end());
    std::vector<Candidate> nucleus;
    nucleus.reserve(tokens.size());
    for (const auto& token : tokens)
        nucleus.push_back({token.token, token.logit, static_cast<float>(token.weight / nucleusMass_)});
    return nucleus;
}

}  // namespace quibo
