#include "TovinUI/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QObject>
#include <QPalette>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace tovin {
namespace {

// The one source views observe: the desktop's (or a test's) appearance with the app's own light
// or dark choice laid over it. The desktop's settings are read only once something asks.
class ChosenAppearance final : public DesktopAppearance {
  public:
    Appearance current() const override {
        Appearance appearance = inner().current();
        if (dark_) {
            appearance.dark = *dark_;
        }
        return appearance;
    }

    void setInner(std::shared_ptr<DesktopAppearance> inner) {
        // Before the first source nothing has been drawn, so there is no one to tell.
        const std::optional<Appearance> before =
            inner_ ? std::optional<Appearance>(current()) : std::nullopt;
        inner_ = std::move(inner);
        dark_.reset();
        follow();
        if (before) {
            tell(*before);
        }
    }

    void setDark(std::optional<bool> dark) {
        const Appearance before = current();
        dark_ = dark;
        tell(before);
    }

    std::optional<bool> dark() const { return dark_; }

  private:
    DesktopAppearance& inner() const {
        if (!inner_) {
            inner_ = makeDesktopSettingsAppearance();
            const_cast<ChosenAppearance*>(this)->follow();
        }
        return *inner_;
    }

    void follow() {
        innerToken_ = inner_->observe([this](const Appearance&) { changed(current()); });
    }

    void tell(const Appearance& before) {
        const Appearance now = current();
        if (now != before) {
            changed(now);
        }
    }

    mutable std::shared_ptr<DesktopAppearance> inner_;
    DesktopAppearance::Token innerToken_;
    std::optional<bool> dark_;
};

ChosenAppearance& chosenAppearance() {
    static ChosenAppearance* chosen = new ChosenAppearance;  // lives as long as the views do
    return *chosen;
}

// Holds the observation tokens of one widget; a child object, so it goes with the widget.
class StyleFollower final : public QObject {
  public:
    StyleFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        textSize_ = TextSize::shared().observe([this] { apply_(); });
        appearance_ = appearanceSource().observe([this](const Appearance&) { apply_(); });
    }

  private:
    std::function<void()> apply_;
    TextSize::Token textSize_;
    DesktopAppearance::Token appearance_;
};

}  // namespace

DesktopAppearance& appearanceSource() {
    return chosenAppearance();
}

Appearance appearanceInForce() {
    return chosenAppearance().current();
}

void setAppearanceSource(std::shared_ptr<DesktopAppearance> source) {
    chosenAppearance().setInner(std::move(source));
}

void setDarkOverride(std::optional<bool> dark) {
    chosenAppearance().setDark(dark);
}

std::optional<bool> darkOverride() {
    return chosenAppearance().dark();
}

QColor qColor(const Rgba& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

QColor qColor(const AdaptiveColor& color) {
    return qColor(color.resolve(appearanceInForce().dark));
}

QFont qFont(const FontToken& token) {
    QFont font = token.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                  : QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(token.size))));
    font.setWeight(token.weight == FontToken::Weight::semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QPalette windowPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
    palette.setColor(QPalette::Base, qColor(Palette::screenBackground()));
    palette.setColor(QPalette::AlternateBase, qColor(Palette::quietFill()));
    palette.setColor(QPalette::Button, qColor(Palette::windowBackground()));
    palette.setColor(QPalette::Highlight, qColor(Palette::selection()));
    palette.setColor(QPalette::HighlightedText, qColor(Palette::selectedText()));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, qColor(Palette::primaryText()));
        palette.setColor(QPalette::Disabled, role, qColor(Palette::secondaryText()));
    }
    palette.setColor(QPalette::PlaceholderText, qColor(Palette::secondaryText()));
    return palette;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void followStyle(QWidget* widget, std::function<void()> apply) {
    apply();
    new StyleFollower(widget, std::move(apply));
}

bool runAnimation(QVariantAnimation& animation, const std::optional<Animation>& timing) {
    animation.stop();
    if (!timing) {
        return false;
    }
    animation.setDuration(static_cast<int>(std::lround(timing->seconds * 1000)));
    animation.setEasingCurve(timing->curve == Animation::Curve::linear ? QEasingCurve::Linear
                                                                       : QEasingCurve::OutCubic);
    animation.setLoopCount(timing->repeatsForever ? -1 : 1);
    animation.start();
    return true;
}

}  // namespace tovin
