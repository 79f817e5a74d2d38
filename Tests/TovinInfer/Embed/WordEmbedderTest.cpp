#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "TovinInfer/Embed/WordEmbedder.h"

namespace tovin {
namespace {

// The vectors are normalised, so their dot product is their cosine.
float wordCosine(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum += double(a[i]) * b[i];
    }
    return static_cast<float>(sum);
}

struct FactAndRequest {
    const char* fact;
    const char* request;
    bool related;  // they share a content word, or its stem
};

// Facts a person keeps and requests a person types; recall's minimum score is 0.3.
const std::vector<FactAndRequest> factsAndRequests{
    {"I am allergic to peanuts", "Order some snacks without peanuts for the office party", true},
    {"My daughter's name is Lena", "Buy a birthday present for Lena", true},
    {"I live in Lyon, France", "Find a good bakery near me in Lyon", true},
    {"I prefer window seats on flights", "Book me flights to Berlin next Tuesday", true},
    {"My dentist is Dr. Moreau on Rue Victor Hugo", "Email my dentist to move the appointment",
     true},
    {"I drink my coffee black, no sugar", "Find a coffee machine under 200 euros", true},
    {"My manager is Priya Shah", "Draft a status update for Priya", true},
    {"I run every morning before work", "Plan a running route around the lake", true},
    {"My car is a 2018 Toyota Corolla", "Look up tyre prices for a Toyota Corolla", true},
    {"I am vegetarian", "Find vegetarian restaurants for Friday dinner", true},
    {"I speak Spanish and English", "Translate this letter into Spanish", true},
    {"I am allergic to peanuts", "Summarise the quarterly sales report", false},
    {"My daughter's name is Lena", "Book me flights to Berlin next Tuesday", false},
    {"I live in Lyon, France", "Translate this letter into Spanish", false},
    {"I prefer window seats on flights", "Find a coffee machine under 200 euros", false},
    {"My dentist is Dr. Moreau on Rue Victor Hugo", "Draft a status update for Priya", false},
    {"I drink my coffee black, no sugar", "Plan a running route around the lake", false},
    {"My manager is Priya Shah", "Order some snacks without peanuts for the office party", false},
    {"I run every morning before work", "Email my dentist to move the appointment", false},
    {"My car is a 2018 Toyota Corolla", "Buy a birthday present for Lena", false},
    {"I am vegetarian", "Look up tyre prices for a Toyota Corolla", false},
    {"I speak Spanish and English", "Find a good bakery near me in Lyon", false},
};

TEST(WordEmbedderTest, RecallsMinimumScoreSeparatesSharedWordsFromNone) {
    WordEmbedder embedder;
    for (const FactAndRequest& pair : factsAndRequests) {
        auto vectors = embedder.embed({pair.fact, pair.request}, {});
        const float score = wordCosine(vectors[0], vectors[1]);
        std::printf("%.3f  %s | %s\n", score, pair.fact, pair.request);
        if (pair.related) {
            EXPECT_GE(score, 0.3f) << pair.fact << " | " << pair.request;
        } else {
            EXPECT_LT(score, 0.3f) << pair.fact << " | " << pair.request;
        }
    }
}

TEST(WordEmbedderTest, VectorsAreNormalisedDeterministicAndCaseBlind) {
    WordEmbedder embedder;
    auto vectors = embedder.embed({"Green TEA", "green tea", "", "the and of", "Grüne Straße"}, {});
    ASSERT_EQ(vectors.size(), 5u);
    for (const auto& vector : vectors) {
        ASSERT_EQ(vector.size(), std::size_t(WordEmbedder::vectorLength));
        EXPECT_NEAR(wordCosine(vector, vector), 1.0f, 1e-5);
    }
    EXPECT_EQ(vectors[0], vectors[1]);
    EXPECT_EQ(vectors[0], embedder.embed({"green tea"}, {})[0]);
    // Nothing to match on: the shared part is all it has in common with a text.
    EXPECT_LT(wordCosine(vectors[2], vectors[0]), 0.3f);
    EXPECT_EQ(vectors[2], vectors[3]);
    EXPECT_TRUE(embedder.embed({}, {}).empty());
}

}  // namespace
}  // namespace tovin
