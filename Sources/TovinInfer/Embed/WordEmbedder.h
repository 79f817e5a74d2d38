#pragma once

#include "TovinCore/Engine/Embedder.h"

namespace tovin {

// The memory's own embedder: vectors made from the words of a text, so texts that share content
// words (or their stems) match, and texts that share none do not. It knows nothing of meaning:
// "car" and "automobile" do not match.
//
// Each text is case-folded and cut into words; English stop words are left out; each remaining
// word adds itself, its Snowball stem and its character trigrams as features, hashed with a fixed
// hash and a sign into the vector, which is then normalised. One component is shared by every
// vector, so that the cosine c of the word parts becomes a + (1 − a)·c: the memory's recall
// threshold (0.3) then lets through a fact that shares a content word with a request and keeps
// out one that shares none. Deterministic across runs and machines.
//
// Threads: any; holds no state. Never fails; a stopped `stop` throws Cancelled.
class WordEmbedder final : public Embedder {
  public:
    static constexpr int vectorLength = 1024;
    // The share of every cosine that all vectors have in common.
    static constexpr float sharedPart = 0.2f;

    std::string name() const override { return "words-v1"; }
    int dimensions() const override { return vectorLength; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                          std::stop_token stop) override;
};

}  // namespace tovin
