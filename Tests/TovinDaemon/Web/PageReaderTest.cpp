#include "TovinDaemon/Web/PageReader.h"

#include "TovinDaemon/Web/PageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tovin {
namespace {

std::vector<std::size_t> passageSizes(const std::string& text) {
    std::vector<std::size_t> sizes;
    for (const auto& p : PageReader::passages(text))
        sizes.push_back(p.size());
    return sizes;
}

TEST(PageReaderTest, CutsPassagesAtLinesAndEvery1200Characters) {
    using Sizes = std::vector<std::size_t>;
    EXPECT_EQ(passageSizes(std::string(5000, 'a')), (Sizes{1200, 1200, 1200, 1200, 200}));
    EXPECT_EQ(passageSizes(std::string(1200, 'a')), (Sizes{1200}));
    EXPECT_EQ(passageSizes(std::string(1201, 'a')), (Sizes{1200, 1}));
    EXPECT_EQ(passageSizes(std::string(600, 'a') + "\n" + std::string(599, 'b')), (Sizes{1200}));
    EXPECT_EQ(passageSizes(std::string(600, 'a') + "\n" + std::string(600, 'b')),
              (Sizes{600, 600}));
    EXPECT_EQ(passageSizes("\n  \n\t\n "), Sizes{});
    // Characters, not bytes: 1200 accented letters are one passage.
    std::string accented;
    for (int i = 0; i < 1201; ++i)
        accented += "\u00e9";
    EXPECT_EQ(passageSizes(accented), (Sizes{2400, 2}));
}

TEST(PageReaderTest, WordsFoldAndDropStopWordsAndPlurals) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(PageReader::words("The Caf\u00e9s of Paris, 2024!"),
              (Words{"cafe", "of", "pari", "2024"}));
    EXPECT_EQ(PageReader::words("class glass bus a I"), (Words{"class", "glass", "bus"}));
}

TEST(PageReaderTest, Bm25FavoursPassagesWithRareQueryWords) {
    const std::vector<std::string> passages{"apple banana", "banana cherry",
                                            "cherry banana banana"};
    const auto scores = PageReader::bm25(passages, "apple");
    EXPECT_GT(scores[0], 0);
    EXPECT_EQ(scores[1], 0);
    EXPECT_EQ(scores[2], 0);
    EXPECT_EQ(PageReader::bm25(passages, "the and what"), (std::vector<double>{0, 0, 0}));
}

// Seven passages of 1000 characters each: "p0 ... filler", with `hot` ones naming the query.
std::string sevenPassages(const std::vector<int>& hot, std::size_t sizeOf3 = 1000) {
    std::string text;
    for (int i = 0; i < 7; ++i) {
        std::string passage =
            "part" + std::to_string(i) + (std::count(hot.begin(), hot.end(), i) ? " zebra" : "");
        passage += std::string((i == 3 ? sizeOf3 : 1000) - passage.size(), '.');
        text += (i ? "\n" : "") + passage;
    }
    return text;
}

TEST(PageReaderTest, ExcerptKeepsTheOpeningAndBestPassagesWithGaps) {
    const auto excerpt = PageReader::excerpt(sevenPassages({3, 4}), "zebras", 3000);
    EXPECT_EQ(excerpt.shown, 3u);
    EXPECT_EQ(excerpt.total, 7u);
    const auto parts = PageReader::passages(sevenPassages({3, 4}));
    EXPECT_EQ(excerpt.text, parts[0] + "\n[\u2026]\n" + parts[3] + "\n" + parts[4] + "\n[\u2026]");
}

TEST(PageReaderTest, ExcerptFallsBackToPageOrderAndSkipsWhatDoesNotFit) {
    const std::string text = sevenPassages({});
    const auto parts = PageReader::passages(text);
    // No query word anywhere: the opening passages in page order.
    EXPECT_EQ(PageReader::excerpt(text, "the", 2500).text,
              parts[0] + "\n" + parts[1] + "\n[\u2026]");
    // A high-scoring passage too long for the budget gives way to a smaller one.
    const std::string uneven = sevenPassages({3, 5}, 1200);
    const auto unevenParts = PageReader::passages(uneven);
    const auto excerpt = PageReader::excerpt(uneven, "zebra", 2100);
    EXPECT_EQ(excerpt.text, unevenParts[0] + "\n[\u2026]\n" + unevenParts[5] + "\n[\u2026]");
    // A budget below the first passage still shows it, cut at budget + 200.
    const auto tiny = PageReader::excerpt(text, "zebra", 100);
    EXPECT_EQ(tiny.text, parts[0].substr(0, 300));
    EXPECT_EQ(tiny.shown, 1u);
}

TEST(PageReaderTest, ShortPagesComeBackWhole) {
    const std::string text(2999, 'x');
    EXPECT_EQ(PageReader::excerpt(text, "x", 3000), (PageReader::Excerpt{text, 3, 3}));
    EXPECT_EQ(PageReader::excerpt(std::string(1100, 'y'), "", 1000),
              (PageReader::Excerpt{std::string(1000, 'y'), 1, 1}));
}

TEST(PageCacheTest, KeepsTwelvePagesAndReplacesByAddress) {
    PageCache cache;
    for (int i = 0; i < 13; ++i) {
        cache.keep({"u" + std::to_string(i), "t", "text", false}, "u" + std::to_string(i));
    }
    EXPECT_EQ(cache.size(), 12u);
    EXPECT_EQ(cache.page("u0"), std::nullopt);
    cache.keep({"u5", "new", "other", false}, "u5");
    EXPECT_EQ(cache.size(), 12u);
    EXPECT_EQ(cache.page("u5")->title, "new");
    EXPECT_TRUE(cache.page("u1").has_value());
}

}  // namespace
}  // namespace tovin
