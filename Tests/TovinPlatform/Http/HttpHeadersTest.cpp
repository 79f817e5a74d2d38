#include "TovinPlatform/Http/HttpHeaders.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(HttpHeadersTest, LooksUpWithoutRegardToCaseAndKeepsOrderAndSpelling) {
    HttpHeaders headers{{"Content-Type", "text/plain"}, {"Set-Cookie", "a=1"}};
    headers.add("set-cookie", "b=2");

    EXPECT_EQ(headers.value("content-type"), "text/plain");
    EXPECT_EQ(headers.value("SET-COOKIE"), "a=1");
    EXPECT_EQ(headers.values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_FALSE(headers.value("Content-Length"));
    EXPECT_EQ(headers.fields().back().first, "set-cookie");
}

TEST(HttpHeadersTest, SetReplacesEveryFieldOfTheNameInPlaceOfTheFirst) {
    HttpHeaders headers{{"Accept", "a"}, {"X-One", "1"}, {"accept", "b"}, {"X-Two", "2"}};

    headers.set("ACCEPT", "c");

    EXPECT_EQ(headers, (HttpHeaders{{"ACCEPT", "c"}, {"X-One", "1"}, {"X-Two", "2"}}));
    headers.remove("x-one");
    EXPECT_EQ(headers, (HttpHeaders{{"ACCEPT", "c"}, {"X-Two", "2"}}));
}

}  // namespace
}  // namespace tovin
