#pragma once

// A text that wraps onto at most a given number of lines and ends in "…" where it is cut, like
// the list rows' requests, previews and titles, or the request over the clarification
// questions. Line breaks in the text start new lines. The text is shown verbatim; only its
// beginning is laid out, so a prompt of any length costs no more than the lines it shows. The
// whole text is always the accessible name; where the cut text is all the user sees of it, the
// tooltip can carry it too.
//
// How a row uses it:
//     auto* preview = new LineLimitedText(Theme::prompt(), Theme::textSecondary, 2, this);
//     preview->setText(historyPreview(plan.optimizedPrompt));
//     preview->setMaximumLines(selected ? 4 : 2);

#include <QColor>
#include <QHash>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quibo {

class LineLimitedText : public QWidget {
    Q_OBJECT

public:
    // The beginning of the text that is laid out for each line shown at a width: no glyph of
    // the design's fonts is narrower than this, so a line never holds more characters.
    static constexpr double narrowestAdvance = 2;
    // The characters a line would hold if the text had the room it wanted.
    static constexpr int preferredLength = 60;

    LineLimitedText(const QFont& font, const QColor& color, int maximumLines, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int maximumLines() const { return maximumLines_; }
    void setMaximumLines(int lines);
    // Whether the tooltip shows the whole text; off by default, as a row's tooltip of a whole
    // prompt would cover the list.
    void setToolTipShowsText(bool shows);

    // The lines shown at `width`, the last one cut with "…" when text remains.
    QStringList shownLines(int width) const;
    // The same rule for any text, for a view that draws the lines itself.
    static QStringList lines(const QString& text, const QFont& font, int width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void forgetLines();

    QString text_;
    // The lines by width: layouts ask for the same few widths again and again.
    mutable QHash<int, QStringList> lines_;
    QColor color_;
    int maximumLines_;
    bool toolTipShowsText_ = false;
};

}  // namespace quibo
