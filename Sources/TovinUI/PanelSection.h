#pragma once

#include <string>

#include <QAbstractButton>
#include <QWidget>

#include "TovinUI/Accessible.h"

class QVariantAnimation;

namespace tovin {

class TextLine;

// A titled section of a side panel, on a card of radius 16 with 16 points of padding, that the
// person folds away with its header: the title, and a chevron that points down while open and
// right while folded. Folding turns the chevron and fades the content under the standard motion,
// at once while the desktop asks for reduced motion. Every section starts open; nothing is kept.
//
// The host (the computer panel's "Context", "Files", "Progress", "Activity", "Assistant" and
// "Details"; the assistant settings' "This computer") passes the title as an interface key,
// looked up here once, and the content, which the section owns.
//
// Threads: the main thread only.
class PanelSection final : public QWidget {
  public:
    // The header row: a flat button read as the title, with the value "Expanded" or "Collapsed".
    class Header final : public QAbstractButton, public AccessibleElement {
      public:
        Header(const QString& title, QWidget* parent);

        void setExpanded(bool expanded, bool animated);
        // The chevron's turn in degrees: 0 open, −90 folded.
        double chevronAngle() const { return angle_; }
        bool isTurning() const;
        TextLine* titleView() const { return title_; }

        QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
        QString accessibleValue() const override;

      protected:
        void paintEvent(QPaintEvent* event) override;

      private:
        TextLine* title_;
        QWidget* chevron_;
        bool expanded_ = true;
        double angle_ = 0;
        QVariantAnimation* turn_;
    };

    PanelSection(const std::string& title, QWidget* content, QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    // As if the person used the header.
    void toggle();

    Header* header() const { return header_; }
    QWidget* content() const { return content_; }

  private:
    Header* header_;
    QWidget* content_;
    bool expanded_ = true;
    QVariantAnimation* fade_;
};

}  // namespace tovin
