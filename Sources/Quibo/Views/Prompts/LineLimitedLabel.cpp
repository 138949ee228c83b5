#include "Views/Prompts/LineLimitedLabel.hpp"

#include <QPainter>
#include <QTextLayout>

namespace quibo {

LineLimitedLabel::LineLimitedLabel(const QString& text, const QFont& font, const QColor& color, int maximumLines,
                                   QWidget* parent)
    : QWidget(parent), color_(color), maximumLines_(maximumLines) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void LineLimitedLabel::setText(const QString& text) {
    if (text == text_ && !accessibleName().isEmpty()) return;
    text_ = text;
    setAccessibleName(text);
    setToolTip(text);
    updateGeometry();
    update();
}

QStringList LineLimitedLabel::lines(const QString& text, const QFont& font, int width, int maximumLines) {
    QStringList result;
    if (width <= 0 || maximumLines <= 0) return result;
    const QFontMetrics metrics(font);
    // Each paragraph of the text wraps on its own; the lines are taken in order until full.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int start = line.textStart();
            if (int(result.size()) == maximumLines - 1) {
                // The last line we may draw: the rest of the text, elided, when anything follows.
                const bool more = start + line.textLength() < paragraph.size() || p + 1 < paragraphs.size();
                QString rest = paragraph.mid(start);
                if (more) {
                    // Whatever follows in later paragraphs shows as the ellipsis.
                    if (p + 1 < paragraphs.size()) rest += QStringLiteral(" …");
                    rest = metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
                }
                result << rest;
                layout.endLayout();
                return result;
            }
            result << paragraph.mid(start, line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return result;
}

int LineLimitedLabel::heightForWidth(int width) const {
    const auto count = std::max<qsizetype>(1, lines(text_, font(), width, maximumLines_).size());
    return int(count) * QFontMetrics(font()).lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(text_.section(QLatin1Char('\n'), 0, 0)) + 1, 480);
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).lineSpacing()}; }

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace quibo
