#include <gtest/gtest.h>

#include "TovinCore/Connectors/ConnectorCall.h"
#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

TEST(ConnectorConfigWire, ReadsMissingFieldsAsDefaultsAndWritesNoAbsentKeys) {
    const auto config = decodeJsonText<ConnectorConfig>(R"({"name":"Notes"})");
    EXPECT_EQ(config, (ConnectorConfig{"Notes", "", {}, {}}));
    EXPECT_EQ(encodeJson(config),
              parseJson(R"({"name":"Notes","command":"","arguments":[],"secrets":[]})"));
    EXPECT_EQ(decodeJsonText<ConnectorConfig>(
                  R"({"name":"N","command":null,"arguments":null,"url":null,"other":3})"),
              (ConnectorConfig{"N", "", {}, {}}));
}

TEST(ConnectorConfigWire, RoundTripsEveryField) {
    const std::vector<ConnectorConfig> configs = {
        {"Linear", "", {}, {"API_KEY"}, "https://mcp.linear.example/sse"},
        {"GitHub", "", {}, {}, "https://mcp.github.example", std::nullopt, true},
        {"Files", "npx", {"-y", "server-files", "/home/a b"}, {"TOKEN"}},
        {"Calendar", "", {}, {}, std::nullopt, "calendar", false},
    };
    for (const auto& config : configs) {
        EXPECT_EQ(decodeJson<ConnectorConfig>(encodeJson(config)), config) << config.name;
    }
    EXPECT_NE(configs[3], (ConnectorConfig{"Calendar", "", {}, {}, std::nullopt, "calendar"}));
}

TEST(ConnectorConfigWire, RejectsAMissingNameOrAWrongType) {
    for (const std::string json :
         {R"({"command":"x"})", R"({"name":null})", R"({"name":"a","arguments":"-v"})",
          R"({"name":"a","signIn":1})"}) {
        EXPECT_THROW(decodeJsonText<ConnectorConfig>(json), DecodingError) << json;
    }
}

TEST(ConnectorCallWire, KeepsArgumentsAsEscapedText) {
    const ConnectorCall call{"Mail", "send", "{\"body\":\"He said \\\"hi\\\"\\nBye\"}\n", true};
    const Json written = encodeJson(call);
    ASSERT_TRUE(written["arguments"].is_string());
    EXPECT_EQ(decodeJson<ConnectorCall>(written), call);
    EXPECT_EQ(decodeJsonText<ConnectorCall>(encodeJsonText(call)), call);
    EXPECT_THROW(decodeJsonText<ConnectorCall>(R"({"connector":"a","tool":"b","arguments":"{}"})"),
                 DecodingError);
    EXPECT_THROW(decodeJsonText<ConnectorCall>(
                     R"({"connector":"a","tool":"b","arguments":{},"readOnly":false})"),
                 DecodingError);
}

}  // namespace
}  // namespace tovin
