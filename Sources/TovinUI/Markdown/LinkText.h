#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QTextBrowser>

#include "TovinUI/Markdown/InlineMarkdown.h"
#include "TovinUI/Tokens.h"

// The app's one view of inline Markdown: runs drawn into a QTextDocument through QTextCursor and
// QTextCharFormat (never from HTML), selectable, wrapped to any height, and clickable links that
// leave the app only through ExternalOpen::url (http, https and mailto; any other link is drawn
// but does nothing, and the refusal is traced).
namespace tovin {

// How one run is drawn, as plain values; the view turns them into Qt's character formats.
struct RunStyle {
    double size = 15;  // points
    bool monospaced = false;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    // Where a click goes; the view draws such a run as a link (accent colour, underlined).
    std::optional<std::string> link;
    // None: the view's own text colour (its palette's, so a bubble can set it).
    std::optional<AdaptiveColor> color;
    double opacity = 1;  // applied to `color`

    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

struct StyledRun {
    std::string text;
    RunStyle style;

    friend bool operator==(const StyledRun&, const StyledRun&) = default;
};

// The view. Two looks:
//   - the link view of a finished paragraph: its own font, the message font at the app's text
//     scale, in the main text colour; 480 points wide when nothing narrows it;
//   - the plain view (`markdownText`, paragraphs and headings of a reply): the font and text
//     colour it inherits, links in the accent colour, faded characters of a streaming end in
//     the main text colour at their opacity; as wide as its longest line, at most 480 points.
// Either way its height follows its width. Setting runs that convert to what is shown already
// does nothing, so a redraw that changes nothing keeps the person's selection.
//
// Threads: the main thread only.
class LinkText final : public QTextBrowser {
  public:
    struct Options {
        bool ownFont = false;        // the link view's font and colour
        bool clickableLinks = true;  // false while a reply's end is fading
    };

    // Widest a view measures itself when nothing narrows it.
    static constexpr double defaultWidth = 480;

    explicit LinkText(Options options, QWidget* parent = nullptr);

    const Options& options() const { return options_; }
    // Draws the same runs the other way (a streaming paragraph whose fade is over).
    void setOptions(Options options);

    // Shows `runs` (parsed inline Markdown, possibly faded).
    void setRuns(InlineText runs);
    const InlineText& runs() const { return runs_; }
    // Shows what `source` makes for a base font size (the view's font in points), made afresh
    // whenever the font or the appearance changes: coloured code, for one.
    using Source = std::function<std::vector<StyledRun>(double baseSize)>;
    void setSource(Source source);
    // What is drawn now.
    const std::vector<StyledRun>& styledRuns() const { return shown_; }

    // The base font of the link view at a text scale: the title-3 style, its size times the
    // scale rounded to a whole point (halves away from zero), so 15 at 1.3 is 20.
    static FontToken linkFont(double scale);

    // The link view's runs: inline code in the monospaced font at 0.92 × `baseSize`, else
    // `baseSize`; strong text bold, then emphasis italic; every run in the main text colour,
    // with its link and strike-through. Other marks (a fade's colour included) are dropped.
    static std::vector<StyledRun> attributed(const InlineText& runs, double baseSize);

    // The plain view's runs: the same fonts; no colour of their own, except links (the accent
    // colour) and faded characters (the main text colour at their opacity, a link's colour
    // replaced). Links stay clickable only when `clickableLinks`.
    static std::vector<StyledRun> plain(const InlineText& runs, double baseSize,
                                        bool clickableLinks);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    QFont baseFont() const;
    // The width of the text laid out without wrapping.
    int naturalWidth() const;

    Options options_;
    InlineText runs_;
    Source source_;
    std::vector<StyledRun> shown_;
    QString shownFontKey_;
    // Laid out apart from the shown document, so that measuring never disturbs it.
    mutable std::unique_ptr<QTextDocument> measure_;
    // The heights last measured, for a few widths: a layout asks for the preferred width's and
    // the width the view has in turn, and every layout pass of a long reply asks each paragraph
    // again.
    struct Measured {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measured, 3> measured_{};
    mutable std::size_t nextMeasured_ = 0;
    mutable int natural_ = -1;
    bool refreshing_ = false;
};

// The app's one-call inline Markdown text: `text` parsed through the cache (and kept there) in a
// plain view with clickable links. The caller owns the view.
LinkText* markdownText(std::string_view text, QWidget* parent = nullptr);

}  // namespace tovin
