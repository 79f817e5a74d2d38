#include "TovinPlatform/Text/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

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

// What OpenSSL's block coder makes of `text` as the settings file's reader once took it: the bytes,
// less the zero bytes it counts for the padding, or nothing when it refuses the text.
std::optional<Bytes> openSslDecode(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Bytes bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    for (auto at = text.rbegin(); at != text.rend() && *at == '=' && padding < 2; ++at) {
        ++padding;
    }
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

// Settings files hold their data in the text OpenSSL's coder wrote: ours writes the same text and
// reads back every such text to the same bytes, and refuses what OpenSSL refused.
TEST(Base64Test, WritesAndReadsAsOpenSslsBlockCoderDid) {
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<std::uint8_t>(255 - value));
    }
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 47, 48, 49, 255, 256}) {
        const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        std::string written(4 * ((length + 2) / 3) + 1, '\0');
        written.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(written.data()), part.data(),
                            static_cast<int>(length))));
        EXPECT_EQ(base64Encode(part), written) << length;
        EXPECT_EQ(base64Decode(written), part) << length;
        EXPECT_EQ(openSslDecode(written), part) << length;
    }
    // Texts OpenSSL refused. (It took "=" anywhere as a zero and trimmed white space around the
    // text; no writer of settings ever made either, and both are refused now.)
    for (const std::string& text : std::vector<std::string>{
             "Zg", "Zg=", "Zm9vYg", "Zm9v!A==", "Zm\xC3\xA9", "Zm 9v", "Zm9-", "Zm9_"}) {
        EXPECT_EQ(openSslDecode(text), std::nullopt) << text;
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace tovin::text
