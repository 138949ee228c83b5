#include "Views/Prompts/TechniquePicker.hpp"

#include "ViewModels/AppModel.hpp"
#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusRing.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/ScrollBars.hpp"
#include "Views/Theme/SectionHeader.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quibo {

using lumeno::PromptTechnique;

// MARK: - One technique

TechniqueToggle::TechniqueToggle(PromptTechnique technique, QWidget* parent)
    : QAbstractButton(parent),
      technique_(technique),
      // A long title wraps at word boundaries rather than running into the next column.
      title_(Theme::label(QString::fromStdString(lumeno::displayTitle(technique)), Theme::body(), Theme::text, this,
                          Theme::Wrap::lines)),
      description_(Theme::label(QString::fromStdString(lumeno::userDescription(technique)), Theme::caption(),
                                Theme::textSecondary, this, Theme::Wrap::lines)) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setText(title_->text());
    setToolTip(description_->text());
    setAccessibleDescription(description_->text());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The labels only show; a click on them is a click on the cell.
    for (QLabel* label : {title_, description_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* texts = new QVBoxLayout(this);
    texts->setContentsMargins(box + boxGap, 0, 0, 0);
    texts->setSpacing(titleSpacing);
    texts->addWidget(title_);
    texts->addWidget(description_);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

QString TechniqueToggle::title() const { return title_->text(); }
QString TechniqueToggle::description() const { return description_->text(); }

int TechniqueToggle::heightForWidth(int width) const {
    const int textWidth = std::max(1, width - box - boxGap);
    return title_->heightForWidth(textWidth) + titleSpacing + description_->heightForWidth(textWidth);
}

QSize TechniqueToggle::sizeHint() const {
    const int width = 250;
    return {width, heightForWidth(width)};
}

QSize TechniqueToggle::minimumSizeHint() const { return {box + boxGap + 10, firstLineHeight()}; }

int TechniqueToggle::firstLineHeight() const { return QFontMetrics(title_->font()).height(); }

void TechniqueToggle::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    keyboardFocus_ = Theme::isKeyboardFocus(event->reason());
    update();
}

void TechniqueToggle::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    update();
}

void TechniqueToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box sits on the title's first line.
    const double top = title_->y() + (firstLineHeight() - box) / 2.0;
    const QRectF frame(0.5, top, box, box);
    const double radius = 3.5;
    if (isChecked()) {
        painter.fillPath(Theme::continuousRect(frame, radius), isEnabled() ? Theme::text : Theme::textMuted);
        QPainterPath tick;
        tick.moveTo(frame.left() + box * 0.24, frame.top() + box * 0.52);
        tick.lineTo(frame.left() + box * 0.42, frame.top() + box * 0.70);
        tick.lineTo(frame.left() + box * 0.76, frame.top() + box * 0.32);
        QPen pen(Theme::background, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(tick, pen);
    } else {
        painter.fillPath(Theme::continuousRect(frame, radius), Theme::background);
        Theme::hairlineBorder(painter, frame, radius, Theme::textMuted);
    }
    if (keyboardFocus_) Theme::drawFocusRing(painter, frame, radius);
}

// MARK: - The picker

TechniquePicker::TechniquePicker(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedSize(pickerWidth, pickerHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::Space::lg, Theme::Space::lg, Theme::Space::lg, Theme::Space::lg);
    layout->setSpacing(Theme::Space::md);

    auto* heading = new QWidget(this);
    auto* headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(Theme::Space::xs);
    headingLayout->addWidget(new SectionHeader(tr("Choose what Quibo adds"), std::nullopt, heading));
    headingLayout->addWidget(Theme::label(tr("Pick any options that help. Leave them off to keep your prompt simple."),
                                          Theme::caption(), Theme::textSecondary, heading, Theme::Wrap::lines));
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    Theme::makeSlimScrollBars(scroll);
    auto* grid = new QWidget(scroll);
    grid->setAutoFillBackground(false);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 2, 0, 2);
    cells->setVerticalSpacing(Theme::Space::sm);
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    cells->setColumnMinimumWidth(0, 10);
    cells->setColumnMinimumWidth(1, 10);
    int index = 0;
    for (PromptTechnique technique : lumeno::allCases<PromptTechnique>()) {
        auto* toggle = new TechniqueToggle(technique, grid);
        toggles_.push_back(toggle);
        cells->addWidget(toggle, index / 2, index % 2, Qt::AlignTop);
        ++index;
        connect(toggle, &QAbstractButton::clicked, this, [this, technique](bool checked) {
            auto techniques = model_.customTechniques();
            if (checked) techniques.insert(technique);
            else techniques.erase(technique);
            model_.setCustomTechniques(std::move(techniques));
        });
    }
    cells->setRowStretch(cells->rowCount(), 1);
    scroll->setWidget(grid);
    // The scroll area fills what it holds by default; the popover's white shows through here.
    grid->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    connect(&model_, &AppModel::customTechniquesChanged, this, &TechniquePicker::sync);
    sync();
}

void TechniquePicker::sync() {
    const auto& chosen = model_.customTechniques();
    for (TechniqueToggle* toggle : toggles_) {
        const bool checked = chosen.count(toggle->technique()) > 0;
        if (toggle->isChecked() != checked) toggle->setChecked(checked);
    }
}

}  // namespace quibo
