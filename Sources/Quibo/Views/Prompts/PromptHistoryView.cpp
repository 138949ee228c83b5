#include "Views/Prompts/PromptHistoryView.hpp"

#include "Text/Util.hpp"
#include "ViewModels/AppModel.hpp"
#include "Views/Prompts/HistoryEntry.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/ListRow.hpp"
#include "Views/Workspaces/RowList.hpp"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quibo {

PromptHistoryView::PromptHistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(barPadding, barPadding, barPadding, barPadding);
    bar->setSpacing(Theme::Space::sm);
    search_ = new SearchField(QStringLiteral("Search previous prompts"), this);
    bar->addWidget(search_, 1, Qt::AlignVCenter);
    bar->addWidget(Theme::label(QStringLiteral("Recent"), Theme::caption(), Theme::textMuted, this), 0, Qt::AlignVCenter);
    page->addLayout(bar);

    body_ = new QStackedLayout;
    emptySlot_ = new QWidget(this);
    auto* emptyFrame = new QVBoxLayout(emptySlot_);
    emptyFrame->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(emptySlot_);
    list_ = new RowList(entrySpacing, QMargins(listSidePadding, 0, listSidePadding, listBottomPadding), this);
    body_->addWidget(list_);
    page->addLayout(body_, 1);

    connect(search_, &SearchField::textChanged, this, &PromptHistoryView::search);
    connect(&model_, &AppModel::promptHistoryChanged, this, [this] { showResults(model_.promptHistory()); });

    showResults({});
    search(QString());
}

void PromptHistoryView::search(const QString& query) {
    query_ = query;
    // Whatever reload finishes, the page shows the model's history as it then stands: the
    // reloads run in the order they were started, so the last one wins.
    model_.reloadPromptHistory(query.toStdString()).then(this, [this] { showResults(model_.promptHistory()); });
}

void PromptHistoryView::showResults(std::vector<lumeno::PromptPlan> plans) {
    // The same rows stay as they are; an empty list is shown again, since its title follows
    // the query.
    if (shown_ && !plans.empty() && plans == results_) return;
    shown_ = true;
    results_ = std::move(plans);
    if (results_.empty()) {
        // The test is on the text as typed: a search of spaces that finds nothing is "No matches".
        if (empty_) empty_->deleteLater();
        empty_ = query_.isEmpty()
                     ? new EmptyState("clock.arrow.circlepath", QStringLiteral("No prompt history yet"),
                                      QStringLiteral("Optimized prompts will appear here."), std::nullopt, {}, emptySlot_)
                     : new EmptyState("clock.arrow.circlepath", QStringLiteral("No matches"), std::nullopt,
                                      std::nullopt, {}, emptySlot_);
        emptySlot_->layout()->addWidget(empty_);
        list_->setRows(0, {});
        body_->setCurrentWidget(emptySlot_);
        return;
    }
    if (empty_) {
        empty_->deleteLater();
        empty_ = nullptr;
    }
    list_->setRows(int(results_.size()), [this](int index, QWidget* parent) { return makeRow(index, parent); });
    body_->setCurrentWidget(list_);
}

QWidget* PromptHistoryView::makeRow(int index, QWidget* parent) {
    const lumeno::PromptPlan& plan = results_[std::size_t(index)];
    const bool expanded = selected_ == plan.id;
    auto* content = new HistoryEntry(plan, lumeno::now(), expanded);
    auto* row = new ListRow(expanded, [this, id = plan.id] { toggle(id); }, content, parent);
    // The buttons act on the plan as listed; a click on one leaves the selection alone.
    const auto wire = [this, content, plan] {
        connect(content->viewResultButton(), &RButton::clicked, this, [this, plan] { model_.openHistoryResult(plan); });
        connect(content->reuseRequestButton(), &RButton::clicked, this, [this, plan] { model_.reuseHistoryRequest(plan); });
        connect(content->copyOptimizedButton(), &RButton::clicked, this,
                [this, text = plan.optimizedPrompt] { model_.copy(text); });
    };
    if (content->actionLine()) wire();
    else connect(content, &HistoryEntry::actionLineMade, this, wire, Qt::SingleShotConnection);
    return row;
}

void PromptHistoryView::toggle(const lumeno::UUID& id) {
    if (selected_ == id) selected_.reset();
    else selected_ = id;
    for (int index = 0; index < list_->builtCount(); ++index) {
        const bool expanded = selected_ == results_[std::size_t(index)].id;
        if (ListRow* built = row(index)) {
            built->setSelected(expanded);
            static_cast<HistoryEntry*>(built->content())->setExpanded(expanded);
        }
    }
}

ListRow* PromptHistoryView::row(int index) const { return qobject_cast<ListRow*>(list_->row(index)); }

HistoryEntry* PromptHistoryView::entry(int index) const {
    ListRow* built = row(index);
    return built ? static_cast<HistoryEntry*>(built->content()) : nullptr;
}

}  // namespace quibo
