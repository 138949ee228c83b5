#include "Views/Theme/SearchField.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/PlainInput.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace quibo {
namespace {

int symbolBox() {
    return int(std::ceil(QFontMetricsF(Theme::symbolFont(SearchField::symbolSize)).height()));
}

// A symbol drawn in muted grey, square, as wide as the search field's symbols are.
class SymbolView : public QWidget {
public:
    SymbolView(const char* symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
        setFixedSize(symbolBox(), symbolBox());
        setAttribute(Qt::WA_TransparentForMouseEvents);
        Theme::hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Theme::drawSymbol(painter, rect(), symbol_, SearchField::symbolSize, Theme::textMuted);
    }

private:
    const char* symbol_;
};

class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(symbolBox(), symbolBox());
        setCursor(Qt::ArrowCursor);
        // Reached by the mouse; from the keyboard, the text is selected and deleted as usual.
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Clear search"));
        setAccessibleName(QStringLiteral("Clear search"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Theme::drawSymbol(painter, rect(), "xmark.circle.fill", SearchField::symbolSize, Theme::textMuted);
    }
};

}  // namespace

SearchField::SearchField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), glass_(new SymbolView("magnifyingglass", this)), edit_(new QLineEdit(this)),
      clear_(new ClearButton(this)) {
    Theme::makePlainInput(edit_, Theme::body(), Theme::textMuted);
    setPlaceholder(placeholder);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    layout->setSpacing(spacing);
    layout->addWidget(glass_);
    layout->addWidget(edit_, 1);
    layout->addWidget(clear_);
    clear_->setVisible(false);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(clear_, &QAbstractButton::clicked, edit_, &QLineEdit::clear);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        Q_EMIT textChanged(text);
    });
}

void SearchField::setText(const QString& text) {
    if (edit_->text() != text) edit_->setText(text);
}

void SearchField::setPlaceholder(const QString& placeholder) { Theme::setPlaceholder(edit_, placeholder); }

QSize SearchField::sizeHint() const {
    const int width = 2 * horizontalPadding + glass_->width() + spacing + edit_->sizeHint().width() + spacing +
                      clear_->width();
    return {width, std::max(minimumHeight, edit_->sizeHint().height())};
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), Theme::input);
    Theme::hairlineBorder(painter, rect(), Theme::Radius::md, Theme::border);
}

}  // namespace quibo
