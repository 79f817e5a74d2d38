#include "TovinInfer/Embed/WordEmbedder.h"

#include <libstemmer.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TovinCore/Trace/Trace.h"
#include "TovinLazy/stemmer.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"

namespace tovin {

namespace {

// Words that say nothing about what a fact or a request is about, including the verbs requests
// and facts are phrased with ("I like…", "please find…"). Sorted, for a binary search.
constexpr std::array<std::string_view, 152> wordEmbedderStopWords{
    "a",       "about",   "above",   "after",   "again",  "against", "all",      "also",
    "am",      "an",      "and",     "any",     "are",    "as",      "at",       "be",
    "because", "been",    "before",  "being",   "below",  "between", "both",     "but",
    "by",      "can",     "could",   "did",     "do",     "does",    "doing",    "don",
    "down",    "during",  "each",    "even",    "ever",   "every",   "few",      "find",
    "for",     "from",    "further", "get",     "give",   "go",      "got",      "had",
    "has",     "have",    "having",  "he",      "her",    "here",    "hers",     "herself",
    "him",     "himself", "his",     "how",     "i",      "if",      "in",       "into",
    "is",      "it",      "its",     "itself",  "just",   "know",    "let",      "like",
    "ll",      "look",    "make",    "me",      "might",  "more",    "most",     "much",
    "must",    "my",      "myself",  "need",    "no",     "nor",     "not",      "now",
    "of",      "off",     "on",      "once",    "only",   "or",      "other",    "our",
    "ours",    "out",     "over",    "own",     "please", "re",      "really",   "s",
    "same",    "shall",   "she",     "should",  "so",     "some",    "such",     "t",
    "than",    "that",    "the",     "their",   "them",   "then",    "there",    "these",
    "they",    "this",    "those",   "through", "to",     "too",     "under",    "until",
    "up",      "us",      "ve",      "very",    "want",   "was",     "we",       "were",
    "what",    "when",    "where",   "which",   "while",  "who",     "whom",     "why",
    "will",    "with",    "would",   "you",     "your",   "yours",   "yourself", "yourselves",
};

bool isWordEmbedderStopWord(std::string_view word) {
    return std::binary_search(wordEmbedderStopWords.begin(), wordEmbedderStopWords.end(), word);
}

// FNV-1a over the feature, then a final mix so that nearby texts spread over the whole vector. The
// values are part of what is stored: changing them changes every vector, and so the name.
std::uint64_t wordFeatureMix(std::uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

// FNV-1a over the feature. The values are part of what is stored: changing them changes every
// vector, and so the embedder's name.
std::uint64_t wordFeatureHash(std::string_view kind, std::string_view feature) {
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&](std::string_view part) {
        for (unsigned char c : part) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
    };
    add(kind);
    add(":");
    add(feature);
    return hash;
}

// Each feature is spread over four places with a quarter of its weight's square each: two
// unrelated features that land on one place then add a quarter of a match, not a whole one, so
// texts that share nothing stay well apart.
constexpr int wordFeatureProbes = 4;

void addWordFeature(std::vector<double>& parts, std::string_view kind, std::string_view feature,
                    double weight) {
    const std::uint64_t base = wordFeatureHash(kind, feature);
    for (int probe = 0; probe < wordFeatureProbes; ++probe) {
        const std::uint64_t hash =
            wordFeatureMix(base + 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(probe + 1));
        // Component 0 is the shared one.
        const std::size_t index = 1 + hash % (parts.size() - 1);
        const double share = weight / 2;  // sqrt(1 / wordFeatureProbes)
        parts[index] += (hash >> 63) != 0 ? -share : share;
    }
}

// The word's trigrams with its edges marked ("^te", "tea", "ea$"); whole UTF-8 characters.
std::vector<std::string> wordTrigrams(const std::string& word) {
    std::vector<std::string> characters{"^"};
    for (std::size_t i = 0; i < word.size();) {
        std::size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(word[i]);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        characters.push_back(word.substr(i, length));
        i += length;
    }
    characters.push_back("$");
    std::vector<std::string> trigrams;
    for (std::size_t i = 0; i + 2 < characters.size(); ++i) {
        trigrams.push_back(characters[i] + characters[i + 1] + characters[i + 2]);
    }
    return trigrams;
}

struct StemmerDeleter {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};

std::vector<float> embedWords(const std::string& text, sb_stemmer* stemmer) {
    std::vector<double> parts(WordEmbedder::vectorLength, 0.0);
    for (const std::string& word : text::lettersAndNumbersRuns(text::caseFolded(text))) {
        if (isWordEmbedderStopWord(word) || (word.size() == 1 && !std::isdigit(word[0]))) {
            continue;
        }
        // The stem weighs most, so "running" meets "run" almost as well as "run" does.
        addWordFeature(parts, "w", word, 0.5);
        std::string stem = word;
        if (stemmer) {
            const sb_symbol* stemmed =
                sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.data()),
                                static_cast<int>(word.size()));
            if (stemmed) {
                stem.assign(reinterpret_cast<const char*>(stemmed),
                            static_cast<std::size_t>(sb_stemmer_length(stemmer)));
            }
        }
        addWordFeature(parts, "s", stem, 1.0);
        // Trigrams together weigh a small part of the word, however long it is, so near
        // spellings help a little and short words that merely look alike ("dr", "draft") do not
        // pass for a match.
        const std::vector<std::string> trigrams = wordTrigrams(word);
        const double trigramWeight = 0.3 / std::sqrt(static_cast<double>(trigrams.size()));
        for (const std::string& trigram : trigrams) {
            addWordFeature(parts, "t", trigram, trigramWeight);
        }
    }
    double squares = 0;
    for (double part : parts) {
        squares += part * part;
    }
    std::vector<float> vector(parts.size(), 0.0f);
    vector[0] = static_cast<float>(std::sqrt(double(WordEmbedder::sharedPart)));
    if (squares == 0) {
        // A text without a content word still gets a unit vector, one that matches nothing in
        // particular: pointing at the shared part alone would score sqrt(a) against everything.
        addWordFeature(parts, "n", "", 1.0);
        squares = 1;
    }
    const double scale = std::sqrt((1.0 - WordEmbedder::sharedPart) / squares);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        vector[i] = static_cast<float>(parts[i] * scale);
    }
    return vector;
}

}  // namespace

std::vector<std::vector<float>> WordEmbedder::embed(const std::vector<std::string>& texts,
                                                    std::stop_token stop) {
    // A stemmer is not safe to share between threads, and one is cheap to make. Its library loads
    // at the first embedding; where it cannot, the words and their trigrams are the features.
    std::unique_ptr<sb_stemmer, StemmerDeleter> stemmer;
    if (const char* failure = tovin_lazy_stemmer_load()) {
        static std::once_flag said;
        std::call_once(said, [failure] {
            Trace::event("embed.stemmer.missing", nlohmann::json{{"error", failure}});
        });
    } else {
        stemmer.reset(sb_stemmer_new("english", "UTF_8"));
    }
    std::vector<std::vector<float>> vectors;
    vectors.reserve(texts.size());
    for (const std::string& text : texts) {
        throwIfStopped(stop);
        vectors.push_back(embedWords(text, stemmer.get()));
    }
    return vectors;
}

}  // namespace tovin
