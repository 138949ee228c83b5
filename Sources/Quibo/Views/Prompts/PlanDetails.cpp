#include "Views/Prompts/PlanDetails.hpp"

#include "Views/Prompts/ResultText.hpp"
#include "Views/Theme/FieldLabel.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/Theme.hpp"

#include <QLayoutItem>
#include <QVBoxLayout>

namespace quibo {

PlanDetails::PlanDetails(QWidget* parent) : QWidget(parent), sections_(new QVBoxLayout(this)) {
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(Theme::Space::lg);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void PlanDetails::setPlan(const lumeno::PromptPlan& plan) {
    while (QLayoutItem* item = sections_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Gone from the screen now, deleted once the event that brought the new plan is over.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const PlanSection& section : planSections(plan))
        if (QWidget* view = row(section.title, section.lines, this)) sections_->addWidget(view);
}

QWidget* PlanDetails::row(const QString& title, const std::vector<QString>& lines, QWidget* parent) {
    if (lines.empty()) return nullptr;
    auto* section = new QWidget(parent);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(lineSpacing);
    layout->addWidget(new FieldLabel(title, section));
    // Each line is a widget of its own, so two equal lines of one section both show.
    for (const QString& text : lines) {
        QLabel* line = Theme::label(text, Theme::body(), Theme::text, section, Theme::Wrap::lines);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // An empty intent still takes a line's height under its label.
        line->setMinimumHeight(line->fontMetrics().height());
        layout->addWidget(line);
    }
    return section;
}

}  // namespace quibo
