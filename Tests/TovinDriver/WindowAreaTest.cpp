#include "Screen/WindowArea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
        // Taller than the screen: mutter's picture stops at the screen's height, from the top.
        {"GTK 3 frame cut below",
         1255,
         900,
         {26, 22, 1203, 868},
         false,
         1255,
         920,
         PictureBox{0, 0, 1255, 900}},
        {"GTK 4 window cut below",
         488,
         300,
         {14, 12, 460, 360},
         true,
         460,
         360,
         PictureBox{14, 12, 460, 288}},
        {"a wider window's picture, cut below",
         1255,
         900,
         {0, 0, 1255, 900},
         false,
         1100,
         920,
         std::nullopt},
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

// Qt on Wayland draws its own title bar (30 pixels) and a border (3) around the area its frame
// measures: found inside them when the window may be such a one, and only then.
TEST(WindowAreaTest, FindsTheAreaInsideATitleBarTheToolkitDrew) {
    const ScreenFrame decorated = areaPicture(446, 373, {10, 10, 426, 353}, true);
    EXPECT_EQ(windowArea(decorated, 420, 320, true), (PictureBox{13, 40, 420, 320}));
    EXPECT_EQ(windowArea(decorated, 420, 320), std::nullopt);
    // Another window: far larger, or smaller, than a title bar and border make it.
    EXPECT_EQ(windowArea(decorated, 300, 200, true), std::nullopt);
    EXPECT_EQ(windowArea(decorated, 426, 360, true), std::nullopt);
    // A window of the frame's own size is found as ever.
    EXPECT_EQ(windowArea(decorated, 426, 353, true), (PictureBox{10, 10, 426, 353}));
}

// A picture of a whole screen: a wallpaper of soft shades (no edges of its own), then the
// rectangles in order, each of one grey, the later over the earlier.
struct ScreenRectangle {
    PictureBox box;
    std::uint8_t grey;
};
ScreenFrame screenPicture(int width, int height, const std::vector<ScreenRectangle>& rectangles) {
    ScreenFrame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = frame.rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            pixel[0] = static_cast<std::uint8_t>(40 + x * 80 / width);
            pixel[1] = static_cast<std::uint8_t>(90 + y * 60 / height);
            pixel[2] = 150;
            pixel[3] = 255;
            for (const ScreenRectangle& r : rectangles) {
                if (x >= r.box.x && y >= r.box.y && x < r.box.x + r.box.width &&
                    y < r.box.y + r.box.height) {
                    pixel[0] = pixel[1] = pixel[2] = r.grey;
                }
            }
        }
    }
    return frame;
}

TEST(WindowAreaTest, FindsAWindowOnAPictureOfTheScreenOrSaysItCant) {
    struct Case {
        const char* what;
        std::vector<ScreenRectangle> drawn;
        int width, height;  // the window's size, as its toolkit gives it
        std::optional<PictureBox> expected;
    };
    // A window of 200 × 140 with a toolbar, a field and a button of its own inside.
    const auto window = [](int x, int y) {
        return std::vector<ScreenRectangle>{{{x, y, 200, 140}, 236},
                                            {{x, y, 200, 28}, 200},
                                            {{x + 20, y + 50, 120, 24}, 255},
                                            {{x + 150, y + 100, 40, 24}, 120}};
    };
    const auto with = [](std::vector<ScreenRectangle> under, std::vector<ScreenRectangle> over) {
        under.insert(under.end(), over.begin(), over.end());
        return under;
    };
    const Case cases[] = {
        {"on the wallpaper", window(100, 60), 200, 140, PictureBox{100, 60, 200, 140}},
        {"over another window", with({{{250, 110, 190, 160}, 180}}, window(100, 60)), 200, 140,
         PictureBox{100, 60, 200, 140}},
        // The desktop's title bar in the colour of the window's own toolbar: no edge on top.
        {"under a title bar of its colour", with({{{100, 36, 200, 24}, 200}}, window(100, 60)), 200,
         140, PictureBox{100, 60, 200, 140}},
        // Maximised below a panel: three sides are the screen's.
        {"maximised",
         {{{0, 0, 480, 24}, 30}, {{0, 24, 480, 276}, 236}, {{0, 24, 480, 28}, 200}},
         480,
         276,
         PictureBox{0, 24, 480, 276}},
        {"two of its size", with(window(20, 20), window(260, 150)), 200, 140, std::nullopt},
        {"none of its size", window(100, 60), 260, 150, std::nullopt},
        {"larger than the screen", window(100, 60), 500, 140, std::nullopt},
    };
    for (const Case& c : cases) {
        const ScreenFrame frame = screenPicture(480, 300, c.drawn);
        EXPECT_EQ(windowOnScreen(frame, c.width, c.height), c.expected) << c.what;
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
