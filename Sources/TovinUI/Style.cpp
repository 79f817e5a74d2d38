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

std::shared_ptr<DesktopAppearance>& sourceSlot() {
    static std::shared_ptr<DesktopAppearance> source;
    return source;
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
    auto& source = sourceSlot();
    if (!source) {
        source = makeDesktopSettingsAppearance();
    }
    return *source;
}

Appearance appearanceInForce() {
    return appearanceSource().current();
}

void setAppearanceSource(std::shared_ptr<DesktopAppearance> source) {
    sourceSlot() = std::move(source);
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
