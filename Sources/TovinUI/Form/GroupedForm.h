#pragma once

#include <vector>

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tovin {

class FormSection;

// One line of a form section: a label on the left and its control at the right end, or one
// widget that fills the line. The row owns both.
class FormRow final : public QWidget {
  public:
    // `label` may be empty: the control then takes the whole line.
    FormRow(const QString& label, QWidget* control, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QWidget* control() const { return control_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_ = nullptr;
    QWidget* control_;
};

// One section of a grouped form: a header, its rows on one rounded surface with hairlines
// between them, and a small footer that says what the rows mean. An empty header or footer is not
// shown; a section without rows shows no surface. Texts are shown as plain text, never as markup.
// Colours and fonts follow the tokens, the text size and the appearance live.
//
// Threads: the main thread only.
class FormSection final : public QWidget {
  public:
    FormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

    void setHeader(const QString& header);
    void setFooter(const QString& footer);
    QLabel* headerLabel() const { return header_; }
    QLabel* footerLabel() const { return footer_; }

    // Appends a label–control row; the section takes ownership of `control`.
    FormRow* addRow(const QString& label, QWidget* control);
    // Appends a row that `content` fills.
    FormRow* addRow(QWidget* content);
    // Deletes every row (their controls with them).
    void removeRows();
    std::vector<FormRow*> rows() const;

  private:
    FormRow* append(FormRow* row);

    QLabel* header_;
    QWidget* group_;
    QVBoxLayout* groupLayout_;
    QLabel* footer_;
};

// A settings form in the desktop's grouped style: sections one under another, 20 points apart,
// aligned to the top. The caller scrolls it when it may be taller than its window.
//
// Threads: the main thread only.
class GroupedForm final : public QWidget {
  public:
    explicit GroupedForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {}, const QString& footer = {});
    // Adds a section the caller made (a view of its own that is one section).
    void addSection(QWidget* section);
    // Deletes every section.
    void clear();
    std::vector<QWidget*> sections() const;

  private:
    QVBoxLayout* column_;
};

}  // namespace tovin
