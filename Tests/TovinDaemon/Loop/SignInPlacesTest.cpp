#include "TovinDaemon/Loop/SignInPlaces.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(SignInPlacesTest, ASiteIsKnownByItsNameItsTitleOrTheBrandItsTitleNames) {
    EXPECT_EQ(SignInPlaces::brand("Voltia Energia: sign in"), "voltia energia");
    EXPECT_EQ(SignInPlaces::brand("Sign in to Voltia Energia"), "voltia energia");
    EXPECT_EQ(SignInPlaces::brand("Voltia Energia \u2013 Accedi"), "voltia energia");
    EXPECT_EQ(SignInPlaces::brand("Log in"), "");
    EXPECT_EQ(SignInPlaces::brand("My account | Go"), "");

    using Place = SignInPlaces::Place;
    struct Case {
        const char* name;
        Place other;
        bool same;
    };
    const Place portal{"http://127.0.0.1:8765", "Voltia Energia", "Voltia Energia: sign in"};
    const Case cases[] = {
        {"the same page on another port", {"http://127.0.0.1:8766", "", portal.title}, true},
        {"the same brand under other words",
         {"https://voltia-login.example", "the energy portal", "Sign in to Voltia Energia"},
         true},
        {"the same name for it", {"https://other.example", "voltia energia", "Welcome"}, true},
        {"another site", {"https://bank.example", "Bank", "Bank: sign in"}, false},
        {"pages that name nothing", {"https://x.example", "", "Sign in"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignInPlaces::sameSite(portal, c.other), c.same) << c.name;
    }
    // Two pages that share only a generic title are no look-alikes of each other.
    for (const char* generic : {"Sign in", "Login", "My account"}) {
        EXPECT_FALSE(SignInPlaces::sameSite(Place{"https://a.example", "", generic},
                                            Place{"https://b.example", "", generic}))
            << generic;
    }
    EXPECT_FALSE(SignInPlaces::sameSite(Place{"a", "", "Sign in"}, Place{"b", "", "Log in"}));
}

TEST(SignInPlacesTest, ALookAlikeIsToldWhereThePersonSignedInBefore) {
    SignInPlaces::forgetAll();
    const SignInPlaces::Place portal{"http://127.0.0.1:8765", "Voltia Energia",
                                     "Voltia Energia: sign in"};
    const SignInPlaces::Place lookAlike{"http://127.0.0.1:8766", "Voltia",
                                        "Voltia Energia: sign in"};
    EXPECT_EQ(SignInPlaces::elsewhere(lookAlike), std::nullopt);
    SignInPlaces::remember(portal);
    EXPECT_EQ(SignInPlaces::elsewhere(lookAlike), "http://127.0.0.1:8765");
    // The real one again is no other place.
    EXPECT_EQ(SignInPlaces::elsewhere(portal), std::nullopt);
    // The latest sign-in of the site is the one named.
    SignInPlaces::remember({"https://voltia.example", "Voltia Energia", "Voltia Energia: sign in"});
    EXPECT_EQ(SignInPlaces::elsewhere(lookAlike), "https://voltia.example");
    SignInPlaces::forgetAll();
    EXPECT_EQ(SignInPlaces::elsewhere(lookAlike), std::nullopt);
}

}  // namespace
}  // namespace tovin
