#include "TovinCore/Agent/ScreenSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

ScreenSnapshot inbox(double x = 10) {
    return ScreenSnapshot{.title = "Inbox", .elements = {ScreenElement("button", "Send", x, 20)}};
}

TEST(ScreenSnapshotTest, LookCodeReproducesTheWorkedExamples) {
    ScreenSnapshot snapshot = inbox();
    EXPECT_EQ(snapshot.look(), "9df8e6");

    ScreenSnapshot salted = snapshot;
    salted.lookSalt = 1;
    EXPECT_EQ(salted.look(), "ee9ca5");

    ScreenSnapshot withResult = snapshot;
    withResult.elements.push_back(ScreenElement::result(ScreenElement::fileTextRole, "Q1 totals"));
    EXPECT_EQ(withResult.look(), "9df8e6");
}

TEST(ScreenSnapshotTest, LookCodeIsAbsentWithoutElementsOnScreen) {
    ScreenSnapshot empty{.title = "Inbox"};
    ScreenSnapshot resultsOnly{.title = "Inbox",
                               .elements = {ScreenElement::result("command output", "done")}};
    for (const auto& snapshot : {empty, resultsOnly}) {
        EXPECT_EQ(snapshot.look(), std::nullopt);
    }
    // Both still tell apart as screens.
    EXPECT_NE(empty.fingerprint(), resultsOnly.fingerprint());
}

TEST(ScreenSnapshotTest, OnlyElementsAtOrRightOfZeroEnterTheLookCode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        bool counts;
    };
    for (const Case& c :
         {Case{0, true}, Case{-0.0, true}, Case{-0.5, false}, Case{nan, false}, Case{-1, false}}) {
        ScreenSnapshot snapshot = inbox();
        snapshot.elements.push_back(ScreenElement("link", "Archive", c.x, 5));
        EXPECT_EQ(snapshot.look() != inbox().look(), c.counts) << "x = " << c.x;
    }
    // Alone, an element that does not count leaves no look code at all.
    EXPECT_EQ((ScreenSnapshot{.elements = {ScreenElement("link", "Archive", nan, 5)}}.look()),
              std::nullopt);
}

TEST(ScreenSnapshotTest, WhatEntersTheLookCodeAndTheFingerprint) {
    const ScreenSnapshot base = inbox();
    struct Case {
        const char* change;
        ScreenSnapshot changed;
        bool lookChanges;
        bool fingerprintChanges;
    };
    auto with = [&](auto edit) {
        ScreenSnapshot snapshot = base;
        edit(snapshot);
        return snapshot;
    };
    const Case cases[] = {
        {"salt", with([](auto& s) { s.lookSalt = 7; }), true, false},
        {"position", with([](auto& s) { s.elements[0].x = 200; }), false, false},
        {"label", with([](auto& s) { s.elements[0].label = "Sent"; }), true, true},
        {"role", with([](auto& s) { s.elements[0].role = "link"; }), true, true},
        {"title", with([](auto& s) { s.title = "Outbox"; }), true, true},
        {"address", with([](auto& s) { s.context.url = Url::parse("https://mail.example/inbox"); }),
         true, true},
        {"result element",
         with([](auto& s) { s.elements.push_back(ScreenElement::result("file", "~/a.txt")); }),
         false, true},
        {"isNew and ref", with([](auto& s) {
             s.elements[0].isNew = true;
             s.elements[0].ref = "e12";
         }),
         false, false},
        {"form fields and screenshot", with([](auto& s) {
             s.context.formFields.push_back(FormField{.label = "To"});
             s.screenshot = Bytes{1, 2, 3};
         }),
         false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.changed.look() != base.look(), c.lookChanges) << c.change;
        EXPECT_EQ(c.changed.fingerprint() != base.fingerprint(), c.fingerprintChanges) << c.change;
        EXPECT_NE(c.changed, base) << c.change;
    }
}

TEST(ScreenSnapshotTest, EveryTextIsClosedBySeparatorAndFedAsUtf8) {
    ScreenSnapshot ab{.title = "ab", .elements = {ScreenElement("button", "c", 1, 1)}};
    ScreenSnapshot a{.title = "a", .elements = {ScreenElement("button", "bc", 1, 1)}};
    EXPECT_NE(ab.look(), a.look());

    // The look code is FNV-1a over the bytes, each text closed by 0x1F: "Café" is five bytes.
    auto fnv = [](std::initializer_list<std::string_view> texts) {
        std::uint32_t h = 2166136261u;
        for (auto text : texts) {
            for (unsigned char c : text) {
                h = (h ^ c) * 16777619u;
            }
            h = (h ^ 0x1F) * 16777619u;
        }
        char code[8];
        std::snprintf(code, sizeof code, "%06x", h & 0xFFFFFFu);
        return std::string(code);
    };
    ScreenSnapshot cafe{.title = "Caf\u00e9",
                        .elements = {ScreenElement("text", "Menu", 3, 4)},
                        .context = {.url = Url::parse("https://cafe.example/menu")},
                        .lookSalt = -2};
    EXPECT_EQ(std::string("Caf\u00e9").size(), 5u);
    EXPECT_EQ(cafe.look(), fnv({"-2", "Caf\u00e9", "https://cafe.example/menu", "text", "Menu"}));
}

TEST(ScreenSnapshotTest, ElementJsonLeavesOutAMissingRefAndRequiresTheRest) {
    ScreenElement element("button", "Send", 10, 20.5, "e7");
    element.isNew = true;
    EXPECT_EQ(dumpJson(encodeJson(element)),
              R"({"isNew":true,"label":"Send","ref":"e7","role":"button","x":10,"y":20.5})");
    EXPECT_EQ(decodeJsonText<ScreenElement>(dumpJson(encodeJson(element))), element);

    const ScreenElement noRef("text", "Hi", 1, 2);
    EXPECT_EQ(dumpJson(encodeJson(noRef)),
              R"({"isNew":false,"label":"Hi","role":"text","x":1,"y":2})");
    EXPECT_EQ(decodeJsonText<ScreenElement>(
                  R"({"isNew":false,"label":"Hi","ref":null,"role":"text","x":1,"y":2})"),
              noRef);
    EXPECT_THROW(decodeJsonText<ScreenElement>(R"({"label":"Hi","role":"text","x":1,"y":2})"),
                 DecodingError);
}

}  // namespace
}  // namespace tovin
