#include "Views/Workspaces/SavedPromptsView.hpp"

#include "Text/Util.hpp"
#include "ViewModels/AppModel.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Theme/SheetOverlay.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/ListRow.hpp"
#include "Views/Workspaces/RowList.hpp"
#include "Views/Workspaces/SavedPromptEditor.hpp"
#include "Views/Workspaces/SavedPromptRow.hpp"

#include <QStackedLayout>
#include <memory>
#include <QVBoxLayout>

namespace quibo {

SavedPromptsView::SavedPromptsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    page_ = new QStackedLayout(this);
    noWorkspace_ = new EmptyState("folder", QStringLiteral("No workspace"),
                                  QStringLiteral("Saved prompts belong to a workspace."), std::nullopt, {}, this);
    page_->addWidget(noWorkspace_);

    listPage_ = new QWidget(this);
    auto* stack = new QVBoxLayout(listPage_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    search_ = new SearchField(QStringLiteral("Search saved prompts"), listPage_);
    auto* searchFrame = new QVBoxLayout;
    searchFrame->setContentsMargins(searchPadding, searchPadding, searchPadding, searchPadding);
    searchFrame->addWidget(search_);
    stack->addLayout(searchFrame);
    empty_ = new EmptyState("bookmark", QStringLiteral("Nothing saved"), QStringLiteral("Save an optimized prompt to reuse it."),
                            std::nullopt, {}, listPage_);
    stack->addWidget(empty_, 1);
    list_ = new RowList(rowSpacing, QMargins(listSidePadding, 0, listSidePadding, listBottomPadding), listPage_);
    stack->addWidget(list_, 1);
    page_->addWidget(listPage_);

    connect(search_, &SearchField::textChanged, this, [this](const QString& query) {
        query_ = query;
        search(false);
    });
    // Every save, edit and delete reloads the saved prompts: the list keeps its place.
    connect(&model_, &AppModel::savedPromptsChanged, this, [this] {
        if (model_.current()) search(true);
    });
    connect(&model_, &AppModel::currentChanged, this, &SavedPromptsView::followWorkspace);

    showResults({}, false);
    followWorkspace();
}

bool SavedPromptsView::showsWorkspace() const { return page_->currentWidget() == listPage_; }

void SavedPromptsView::followWorkspace() {
    const bool hasWorkspace = model_.current().has_value();
    if (hasWorkspace == hadWorkspace_) return;
    hadWorkspace_ = hasWorkspace;
    if (!hasWorkspace) {
        // The sheet goes with the list; the query and the open row stay for the workspace's return.
        closeSheet();
        page_->setCurrentWidget(noWorkspace_);
        return;
    }
    page_->setCurrentWidget(listPage_);
    search(false);
}

void SavedPromptsView::search(bool update) {
    model_.searchSaved(query_.toStdString()).then(this, [this, update](std::vector<lumeno::SavedPrompt> prompts) {
        showResults(std::move(prompts), update);
    });
}

void SavedPromptsView::showResults(std::vector<lumeno::SavedPrompt> prompts, bool update) {
    const std::optional<int> openBefore = selected_ ? rowIndex(results_, *selected_) : std::nullopt;
    results_ = std::move(prompts);
    const std::optional<int> openNow = selected_ ? rowIndex(results_, *selected_) : std::nullopt;
    // The test is on the raw text: a query of spaces is a query.
    if (query_.isEmpty()) {
        empty_->titleLabel()->setText(QStringLiteral("Nothing saved"));
        if (empty_->detailLabel()) empty_->detailLabel()->show();
    } else {
        empty_->titleLabel()->setText(QStringLiteral("No matches"));
        if (empty_->detailLabel()) empty_->detailLabel()->hide();
    }
    empty_->setVisible(results_.empty());
    list_->setVisible(!results_.empty());
    const auto build = [this](int index, QWidget* parent) { return makeRow(index, parent); };
    if (update) list_->updateRows(int(results_.size()), build, openBefore, openNow);
    else list_->setRows(int(results_.size()), build);
}

QWidget* SavedPromptsView::makeRow(int index, QWidget* parent) {
    const lumeno::SavedPrompt& saved = results_[std::size_t(index)];
    const bool open = selected_ == saved.id;
    auto* content = new SavedPromptRow(saved, lumeno::now(), open);
    auto* row = new ListRow(open, [this, id = saved.id] { toggle(id); }, content, parent);
    const auto wire = [this, content, saved] {
        connect(content->copyButton(), &RButton::clicked, this, [this, text = saved.prompt] { model_.copy(text); });
        connect(content->openInEditorButton(), &RButton::clicked, this, [this, saved] { model_.reuse(saved); });
        connect(content->editButton(), &RButton::clicked, this, [this, saved] { edit(saved); });
        // No confirmation: the model shows a failure as its banner and reloads the list either way.
        connect(content->deleteButton(), &IconButton::clicked, this, [this, saved] { model_.deleteSavedPrompt(saved); });
    };
    if (content->actionLine()) wire();
    else connect(content, &SavedPromptRow::actionLineMade, this, wire, Qt::SingleShotConnection);
    return row;
}

ListRow* SavedPromptsView::row(int index) const { return qobject_cast<ListRow*>(list_->row(index)); }

SavedPromptRow* SavedPromptsView::rowContent(int index) const {
    ListRow* built = row(index);
    return built ? static_cast<SavedPromptRow*>(built->content()) : nullptr;
}

void SavedPromptsView::toggle(const lumeno::UUID& id) {
    if (selected_ == id) selected_.reset();
    else selected_ = id;
    for (int index = 0; index < list_->builtCount(); ++index) {
        const bool open = selected_ == results_[std::size_t(index)].id;
        if (ListRow* built = row(index)) {
            built->setSelected(open);
            static_cast<SavedPromptRow*>(built->content())->setOpen(open);
        }
    }
}

void SavedPromptsView::edit(const lumeno::SavedPrompt& saved) {
    closeSheet();
    editing_ = saved;
    // Filled in once the editor exists; empty again once the sheet has gone.
    auto sheetEditor = std::make_shared<QPointer<SavedPromptEditor>>();
    auto* editor = new SavedPromptEditor(saved, [this, sheetEditor](const lumeno::SavedPrompt& edited) {
        // The sheet waits for the store: on a failure it stays open with the reason.
        return model_.update(edited).then(this, [this, sheetEditor](bool stored) {
            const auto& banner = model_.banner();
            if (!stored && *sheetEditor && banner && banner->kind == AppModel::Banner::Kind::error)
                (*sheetEditor)->setError(QString::fromStdString(banner->text));
            return stored;
        });
    });
    *sheetEditor = editor;
    sheet_ = new SheetOverlay(editor, this, [editor] { editor->cancel(); });
    connect(editor, &SavedPromptEditor::closed, this, &SavedPromptsView::closeSheet);
    sheet_->show();
    sheet_->raise();
    editor->titleField()->lineEdit()->setFocus(Qt::OtherFocusReason);
}

SavedPromptEditor* SavedPromptsView::editor() const {
    return sheet_ ? static_cast<SavedPromptEditor*>(sheet_->sheet()) : nullptr;
}

void SavedPromptsView::closeSheet() {
    editing_.reset();
    if (!sheet_) return;
    sheet_->dismiss();
    sheet_ = nullptr;
}

}  // namespace quibo
