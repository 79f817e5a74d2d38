#include "TovinPlatform/Text/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin::text {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(plain), encoded) << plain;
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<std::uint8_t>(value));
    }
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(base64Decode(base64Encode(part)), part) << length;
    }
}

TEST(Base64Test, RejectsAnythingButStrictPaddedBase64) {
    for (const std::string& text : std::vector<std::string>{
             "Zg",   // padding missing
             "Zg=",  // padding short
             "Zm9vYg",
             "Zm9v\n",  // line break
             " Zm9v",   // white space
             "Zm9v Zg==",
             "Zm=v",      // padding in the middle
             "Zg==Zg==",  // padding before the end
             "Z===",      // three padding characters
             "====",
             "Zm9-",  // URL-safe alphabet
             "Zm9_",
             "Zm9\xC3\xA9",  // non-ASCII
             std::string("Zm9\0", 4),
         }) {
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace tovin::text
