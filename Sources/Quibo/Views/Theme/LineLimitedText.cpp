#include "Views/Theme/LineLimitedText.hpp"

#include "Views/Theme/Accessibility.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace quibo {

LineLimitedText::LineLimitedText(const QFont& font, const QColor& color, int maximumLines, QWidget* parent)
    : QWidget(parent), color_(color), maximumLines_(std::max(1, maximumLines)) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    Theme::setAccessibleRole(this, QAccessible::StaticText);
}

void LineLimitedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    forgetLines();
    setAccessibleName(text);
    if (toolTipShowsText_) setToolTip(text);
    updateGeometry();
    update();
}

void LineLimitedText::setMaximumLines(int lines) {
    lines = std::max(1, lines);
    if (lines == maximumLines_) return;
    maximumLines_ = lines;
    forgetLines();
    updateGeometry();
    update();
}

void LineLimitedText::setToolTipShowsText(bool shows) {
    toolTipShowsText_ = shows;
    setToolTip(shows ? text_ : QString());
}

void LineLimitedText::forgetLines() { lines_.clear(); }

void LineLimitedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) forgetLines();
    QWidget::changeEvent(event);
}

QStringList LineLimitedText::shownLines(int width) const {
    auto known = lines_.constFind(width);
    if (known != lines_.constEnd()) return *known;
    return *lines_.insert(width, lines(text_, font(), width, maximumLines_));
}

QStringList LineLimitedText::lines(const QString& text, const QFont& font, int width, int maximumLines) {
    QStringList result;
    maximumLines = std::max(1, maximumLines);
    if (text.isEmpty() || width <= 0) return result;
    const qsizetype laidOutLength = qsizetype(maximumLines * (width / narrowestAdvance + 1));
    QString laidOut = text.left(laidOutLength);
    // Never split a surrogate pair at the cut.
    if (laidOut.size() < text.size() && laidOut.back().isHighSurrogate()) laidOut.chop(1);
    const bool truncatedSource = laidOut.size() < text.size();
    laidOut.replace(u'\n', QChar::LineSeparator);

    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font);
    for (int index = 0; index < maximumLines; ++index) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        const bool last = index == maximumLines - 1;
        const bool more = end < laidOut.size() || truncatedSource;
        if (last && more) {
            // The rest of this line's paragraph runs on and is cut where it no longer fits;
            // the ellipsis also says that more lines follow.
            QString rest = laidOut.mid(start);
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            if (lineBreak >= 0) rest.truncate(lineBreak);
            QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
            if (!cut.endsWith(QChar(0x2026))) cut = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
            result << cut;
            break;
        }
        QString shown = laidOut.mid(start, end - start);
        while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back() == u' ')) shown.chop(1);
        result << shown;
    }
    layout.endLayout();
    return result;
}

int LineLimitedText::heightForWidth(int width) const {
    const int count = std::max<int>(1, int(shownLines(width).size()));
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * count));
}

// An estimate: the layout gives the text the width it has and asks for the height of that.
QSize LineLimitedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int width = int(std::ceil(metrics.averageCharWidth() * std::min<qsizetype>(text_.size(), preferredLength)));
    return {width, heightForWidth(std::max(width, 1))};
}

QSize LineLimitedText::minimumSizeHint() const {
    return {0, int(std::ceil(QFontMetricsF(font()).lineSpacing()))};
}

void LineLimitedText::resizeEvent(QResizeEvent*) {
    // The lines a width gives decide the height: a new width may need another height.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void LineLimitedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    double y = metrics.ascent();
    for (const QString& line : shownLines(width())) {
        painter.drawText(QPointF(0, y), line);
        y += metrics.lineSpacing();
    }
}

}  // namespace quibo
