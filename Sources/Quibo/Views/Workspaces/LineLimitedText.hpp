#pragma once

// A text of the lists that wraps onto at most a given number of lines and ends in "…" where it
// is cut, like the rows' requests, previews and titles. Line breaks in the text start new
// lines. The text is shown verbatim; only its beginning is laid out, so a prompt of any length
// costs no more than the lines it shows.
//
// How a row uses it:
//     auto* preview = new LineLimitedText(Theme::prompt(), Theme::textSecondary, 2, this);
//     preview->setText(historyPreview(plan.optimizedPrompt));
//     preview->setMaximumLines(selected ? 4 : 2);

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quibo {

class LineLimitedText : public QWidget {
    Q_OBJECT

public:
    // The beginning of the text that is laid out: more than the longest cut ever shows.
    static constexpr int laidOutLength = 2000;

    LineLimitedText(const QFont& font, const QColor& color, int maximumLines, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int maximumLines() const { return maximumLines_; }
    void setMaximumLines(int lines);

    // The lines shown at `width`, the last one cut with "…" when text remains.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text_;
    QColor color_;
    int maximumLines_;
};

}  // namespace quibo
