#include "TovinCore/Agent/LookPicture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovin {
namespace {

// The picture is taken once, however many ask, and each asker hears it once: those that asked
// before it was there when it comes, the others at once.
TEST(LookPictureTest, IsTakenOnceAndHeardByEveryone) {
    int takings = 0;
    LookPicture::Done finish;
    auto picture = std::make_shared<LookPicture>("jpeg", [&](LookPicture::Done done) {
        ++takings;
        finish = std::move(done);
    });
    std::vector<std::optional<Bytes>> heard;
    picture->take();
    picture->take([&](const std::optional<Bytes>& bytes) { heard.push_back(bytes); });
    EXPECT_EQ(takings, 1);
    EXPECT_FALSE(picture->taken());
    EXPECT_TRUE(heard.empty());

    // Finished on another thread, after the look itself was let go.
    std::weak_ptr<LookPicture> weak = picture;
    picture.reset();
    std::thread([&] { finish(Bytes{1, 2}); }).join();
    finish = nullptr;
    EXPECT_EQ(heard, (std::vector<std::optional<Bytes>>{Bytes{1, 2}}));
    EXPECT_TRUE(weak.expired());

    auto there = LookPicture::of("png", Bytes{3});
    there->take([&](const std::optional<Bytes>& bytes) { heard.push_back(bytes); });
    EXPECT_EQ(heard.back(), Bytes{3});

    auto none = std::make_shared<LookPicture>("jpeg", nullptr);
    none->take([&](const std::optional<Bytes>& bytes) { heard.push_back(bytes); });
    EXPECT_EQ(heard.back(), std::nullopt);
    EXPECT_EQ(none->taken(), std::optional<std::optional<Bytes>>(std::in_place, std::nullopt));
}

}  // namespace
}  // namespace tovin
