#include "TovinPlatform/Text/HtmlEscape.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(HtmlEscapeTest, MarkupAndQuotesBecomeEntitiesAndTheRestStays) {
    EXPECT_EQ(text::htmlEscaped(R"(<a href="x" title='y'>Tom & Jerry</a>)"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;");
    EXPECT_EQ(text::htmlEscaped("&amp;"), "&amp;amp;");  // never taken for an entity
    EXPECT_EQ(text::htmlEscaped("Caf\u00e9 \u20ac 5\n"), "Caf\u00e9 \u20ac 5\n");
    EXPECT_EQ(text::htmlEscaped(""), "");
}

}  // namespace
}  // namespace tovin
