#include "Screen/WindowArea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tovin::driver {
namespace {

// A picture of `width` × `height` with the window's own area at `area` in light grey and a shadow
// around it: transparent where the picture has alpha, black where the compositor dropped it.
ScreenFrame areaPicture(int width, int height, PictureBox area, bool alpha) {
    ScreenFrame frame;
    frame.width = width;
    frame.height = height;
    frame.hasAlpha = alpha;
    frame.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = frame.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            const bool inside =
                x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
            if (inside) {
                pixel[0] = pixel[1] = pixel[2] = 240;
                pixel[3] = 255;
            } else if (alpha) {
                pixel[3] = 60;  // the shadow's own darkness, never opaque
            } else {
                pixel[3] = 255;
            }
        }
    }
    return frame;
}

TEST(WindowAreaTest, FindsTheWindowInsideItsShadowOrNotAtAll) {
    struct Case {
        const char* what;
        int pictureWidth, pictureHeight;
        PictureBox drawn;
        bool alpha;
        int frameWidth, frameHeight;
        std::optional<PictureBox> expected;
    };
    const Case cases[] = {
        // GTK 4 under mutter: the frame measures the window without its shadow, which is uneven.
        {"shadow, no alpha",
         488,
         389,
         {14, 12, 460, 360},
         false,
         460,
         360,
         PictureBox{14, 12, 460, 360}},
        {"shadow with alpha",
         488,
         389,
         {14, 12, 460, 360},
         true,
         460,
         360,
         PictureBox{14, 12, 460, 360}},
        // GTK 3: the frame counts the shadow as its own.
        {"frame of the picture's size",
         472,
         409,
         {26, 23, 420, 357},
         false,
         472,
         409,
         PictureBox{0, 0, 472, 409}},
        // The focused window is another one.
        {"another window's picture", 800, 600, {20, 20, 760, 560}, false, 460, 360, std::nullopt},
        {"smaller than the frame", 300, 200, {0, 0, 300, 200}, false, 460, 360, std::nullopt},
        {"all shadow", 488, 389, {0, 0, 0, 0}, false, 460, 360, std::nullopt},
    };
    for (const Case& c : cases) {
        const ScreenFrame frame = areaPicture(c.pictureWidth, c.pictureHeight, c.drawn, c.alpha);
        EXPECT_EQ(windowArea(frame, c.frameWidth, c.frameHeight), c.expected) << c.what;
    }
}

TEST(WindowAreaTest, APictureOfPartOfAFrameIsAPng) {
    const ScreenFrame frame = areaPicture(40, 30, {5, 4, 20, 10}, false);
    const std::string whole = framePng(frame, std::nullopt);
    const std::string part = framePng(frame, PictureBox{5, 4, 20, 10});
    ASSERT_GT(part.size(), 24u);
    EXPECT_EQ(part.substr(1, 3), "PNG");
    // The IHDR's width and height, big-endian at bytes 16 and 20.
    const auto number = [](const std::string& png, std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(number(part, 16), 20u);
    EXPECT_EQ(number(part, 20), 10u);
    EXPECT_EQ(number(whole, 16), 40u);
    // A part reaching past the picture is cut to it.
    EXPECT_EQ(number(framePng(frame, PictureBox{30, 20, 50, 50}), 16), 10u);
}

}  // namespace
}  // namespace tovin::driver
