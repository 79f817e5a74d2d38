#include "TovinDaemon/Web/WebLookup.h"

#include "TovinPlatform/Core/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovin {
namespace {

TEST(WebLookupTest, AllowedJudgesTheAddressAsWritten) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/page", true},
        {"http://example.com", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http://localhost/", false},
        {"http://LOCALHOST./", false},
        {"http://printer.local/", false},
        {"http://nas.home/", false},
        {"http://router.lan/", false},
        {"http://svc.internal/", false},
        {"http://app.localhost/", false},
        {"http://1.0.0.127.in-addr.arpa/", false},
        {"http://intranet/", false},
        {"http://10.1.2.3/", false},
        {"http://127.0.0.1/", false},
        {"http://0.1.2.3/", false},
        {"http://169.254.1.1/", false},
        {"http://172.20.0.1/", false},
        {"http://192.168.1.1/", false},
        {"http://100.100.1.1/", false},
        {"http://239.1.1.1/", false},
        {"http://256.1.1.1/", false},
        {"http://010.1.1.1/", false},
        {"http://[::1]/", false},
        {"http://[2606:4700::1111]/", false},
        {"http://192.0.2.10/", false},
        {"http://198.18.4.4/", false},
        {"http://203.0.113.7/", false},
        {"http://172.32.0.1/", true},
        {"http://100.128.0.1/", true},
        {"http://192.169.0.1/", true},
        {"http://8.8.8.8/", true},
        {"http://1.2.3.4.5/", true},
        {"http://+127.0.0.1.example/", true},
        // Shorthand IPv4 forms pass this rule; the address check after resolution stops them.
        {"http://127.1/", true},
        {"http://0x7f.0.0.1/", true},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(WebLookup::allowed(*url), c.allowed) << c.url;
    }
}

TEST(WebLookupTest, PublicAddressRefusesEveryNonPublicPeer) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"93.184.216.34", true},
        {"127.0.0.1", false},
        {"10.0.0.8", false},
        {"0.0.0.0", false},
        {"169.254.169.254", false},
        {"172.16.0.1", false},
        {"172.31.255.1", false},
        {"172.32.0.1", true},
        {"192.168.0.1", false},
        {"100.64.0.1", false},
        {"100.128.0.1", true},
        {"192.0.0.9", false},
        {"192.0.2.1", false},
        {"192.0.1.1", true},
        {"198.18.0.1", false},
        {"198.19.255.255", false},
        {"198.20.0.1", true},
        {"198.51.100.20", false},
        {"198.51.101.20", true},
        {"203.0.113.5", false},
        {"::ffff:203.0.113.5", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2606:4700::1111", true},
        {"::", false},
        {"::1", false},
        {"fc00::1", false},
        {"fd12::1", false},
        {"fe80::1", false},
        {"fe80::1%eth0", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::a00:1", false},
        {"64:ff9b::808:808", true},
        {"[::1]", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebLookup::publicAddress(c.address), c.isPublic) << c.address;
    }
}

TEST(WebLookupTest, PageLimitFollowsTheContextSize) {
    struct Case {
        std::optional<int> context;
        std::size_t limit;
    };
    const Case cases[] = {{std::nullopt, 10000}, {4096, 3000},   {7999, 3000},
                          {8000, 3000},          {8008, 3003},   {16384, 6144},
                          {26666, 9999},         {26667, 10000}, {1000000, 10000}};
    for (const auto& c : cases) {
        EXPECT_EQ(WebLookup::pageLimitFor(c.context), c.limit) << c.context.value_or(-1);
    }
}

}  // namespace
}  // namespace tovin
