#pragma once

// A wrapping text of at most a given number of lines at its width; what does not fit ends the
// last line with "…". The whole text stays its accessible name and tooltip. Used for the
// request over the clarification questions and a dictation failure in the footer.

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quibo {

class LineLimitedLabel : public QWidget {
    Q_OBJECT

public:
    LineLimitedLabel(const QString& text, const QFont& font, const QColor& color, int maximumLines,
                     QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The lines as drawn at `width`: at most `maximumLines`, the last elided when text is left.
    static QStringList lines(const QString& text, const QFont& font, int width, int maximumLines);
    QStringList shownLines() const { return lines(text_, font(), width(), maximumLines_); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    int maximumLines_;
};

}  // namespace quibo
