#include "TovinPlatform/Text/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin::text {
namespace {

const std::string kSample = "a b&c=d/e?f#g+h~i@j:k'(l)*m,n;o$p!q%r é€😀\n";

TEST(PercentEncodingTest, EncodesWithTheCommonSets) {
    struct Case {
        PercentEncodeSet set;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {PercentEncodeSet::unreserved(),
         "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh~i%40j%3Ak%27%28l%29%2Am%2Cn%3Bo%24p%21q%25r%20%C3%A9%E2%82%"
         "AC%F0%9F%98%80%0A"},
        {PercentEncodeSet::urlPath(),
         "a%20b&c=d/e%3Ff%23g+h~i@j:k'(l)*m,n;o$p!q%25r%20%C3%A9%E2%82%AC%F0%9F%98%80%0A"},
        {PercentEncodeSet::urlPathSegment(),
         "a%20b&c=d%2Fe%3Ff%23g+h~i@j:k'(l)*m,n;o$p!q%25r%20%C3%A9%E2%82%AC%F0%9F%98%80%0A"},
        {PercentEncodeSet::urlQueryValue(),
         "a%20b%26c%3Dd/e?f%23g%2Bh~i@j:k'(l)*m,n;o$p!q%25r%20%C3%A9%E2%82%AC%F0%9F%98%80%0A"},
        {PercentEncodeSet::formUrlencoded(),
         "a+b%26c%3Dd%2Fe%3Ff%23g%2Bh%7Ei%40j%3Ak%27%28l%29*m%2Cn%3Bo%24p%21q%25r+%C3%A9%E2%82%AC%"
         "F0%9F%98%80%0A"},
    };
    for (const auto& [set, encoded] : cases) {
        EXPECT_EQ(percentEncode(kSample, set), encoded);
        EXPECT_EQ(percentDecode(encoded, set.spaceAsPlus()), kSample) << encoded;
    }
    EXPECT_EQ(percentEncode("a-b c", PercentEncodeSet(" ")), "a%2Db c");
}

TEST(PercentEncodingTest, DecodesOrRefuses) {
    EXPECT_EQ(percentDecode("%e2%82%ac and %E2%82%AC"), "€ and €");
    EXPECT_EQ(percentDecode("a+b"), "a+b");
    EXPECT_EQ(percentDecode("a+b", true), "a b");
    EXPECT_EQ(percentDecode(""), "");
    for (const std::string bad : {"%", "%2", "abc%", "%zz", "%2g", "%%41", "%FF", "%C3"}) {
        EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace tovin::text
