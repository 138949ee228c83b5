#include "Views/Workspaces/NotesView.hpp"

#include "Text/Util.hpp"
#include "ViewModels/AppModel.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/ListRow.hpp"
#include "Views/Workspaces/NoteEditor.hpp"
#include "Views/Workspaces/RowList.hpp"
#include "Views/Workspaces/RowTexts.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quibo {

namespace {

// The one-point line between the list and the editor, as high as the page.
class PaneDivider : public QWidget {
public:
    explicit PaneDivider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border); }
};

}  // namespace

NotesView::NotesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    page_ = new QStackedLayout(this);
    noWorkspace_ = new EmptyState("folder", QStringLiteral("No workspace"), QStringLiteral("Notes belong to a workspace."),
                                  std::nullopt, {}, this);
    page_->addWidget(noWorkspace_);

    panes_ = new QWidget(this);
    auto* row = new QHBoxLayout(panes_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* listPane = new QWidget(panes_);
    listPane->setFixedWidth(listWidth);
    auto* listStack = new QVBoxLayout(listPane);
    listStack->setContentsMargins(0, 0, 0, 0);
    listStack->setSpacing(Theme::Space::sm);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(headerPadding, headerPadding, headerPadding, 0);
    header->setSpacing(headerSpacing);
    search_ = new SearchField(QStringLiteral("Search notes"), listPane);
    header->addWidget(search_, 1);
    newNote_ = new IconButton("plus", QStringLiteral("New note (Ctrl+N)"), listPane);
    header->addWidget(newNote_);
    listStack->addLayout(header);
    list_ = new RowList(rowSpacing, QMargins(listSidePadding, 0, listSidePadding, 0), listPane);
    listStack->addWidget(list_, 1);
    listEmpty_ = new EmptyState("note.text", QStringLiteral("No notes yet"), std::nullopt, std::nullopt, {}, listPane);
    listStack->addWidget(listEmpty_, 1);
    row->addWidget(listPane);

    row->addWidget(new PaneDivider(panes_));

    editorPane_ = new QWidget(panes_);
    auto* editorStack = new QVBoxLayout(editorPane_);
    editorStack->setContentsMargins(0, 0, 0, 0);
    editorPlaceholder_ = new EmptyState("square.and.pencil", QStringLiteral("Select a note"),
                                        QStringLiteral("Notes marked for context are included when optimizing."),
                                        std::nullopt, {}, editorPane_);
    editorStack->addWidget(editorPlaceholder_);
    row->addWidget(editorPane_, 1);
    page_->addWidget(panes_);

    // On the two panes, so it works only while they are shown.
    newNoteShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), panes_);
    connect(newNoteShortcut_, &QShortcut::activated, this, &NotesView::createNote);
    connect(newNote_, &IconButton::clicked, this, &NotesView::createNote);
    connect(search_, &SearchField::textChanged, this, [this](const QString& query) {
        query_ = query;
        search(false);
    });
    // Every save and delete reloads the notes: the list keeps its place.
    connect(&model_, &AppModel::notesChanged, this, [this] {
        if (model_.current()) search(true);
    });
    connect(&model_, &AppModel::currentChanged, this, &NotesView::followWorkspace);

    showResults({}, false);
    followWorkspace();
}

bool NotesView::showsWorkspace() const { return page_->currentWidget() == panes_; }

void NotesView::followWorkspace() {
    const bool hasWorkspace = model_.current().has_value();
    if (hasWorkspace == hadWorkspace_) return;
    hadWorkspace_ = hasWorkspace;
    if (!hasWorkspace) {
        // The editor goes (a waiting change is stored); the query and the selection stay.
        closeEditor(true);
        page_->setCurrentWidget(noWorkspace_);
        return;
    }
    page_->setCurrentWidget(panes_);
    showEditor();
    search(false);
}

void NotesView::search(bool update) {
    model_.searchNotes(query_.toStdString()).then(this, [this, update](std::vector<lumeno::Note> notes) {
        showResults(std::move(notes), update);
    });
}

void NotesView::showResults(std::vector<lumeno::Note> notes, bool update) {
    const std::optional<int> selectedBefore = editing_ ? rowIndex(results_, editing_->id) : std::nullopt;
    results_ = std::move(notes);
    const std::optional<int> selectedNow = editing_ ? rowIndex(results_, editing_->id) : std::nullopt;
    // A query of spaces is a query: only the empty text says there are no notes at all.
    listEmpty_->titleLabel()->setText(query_.isEmpty() ? QStringLiteral("No notes yet") : QStringLiteral("No matches"));
    listEmpty_->setVisible(results_.empty());
    list_->setVisible(!results_.empty());
    const auto build = [this](int index, QWidget* parent) { return makeRow(index, parent); };
    if (update) list_->updateRows(int(results_.size()), build, selectedBefore, selectedNow);
    else list_->setRows(int(results_.size()), build);
}

QWidget* NotesView::makeRow(int index, QWidget* parent) {
    const lumeno::Note& note = results_[std::size_t(index)];
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(rowSpacing);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(titleSpacing);
    auto* title = new LineLimitedText(Theme::body(), Theme::text, 1, content);
    title->setText(noteRowTitle(note.title));
    titleLine->addWidget(title, 1, Qt::AlignVCenter);
    if (!note.includeInContext) {
        auto* mark = Theme::label(Theme::symbol("eye.slash"), Theme::symbolFont(excludedMarkSize), Theme::textMuted, content);
        mark->setToolTip(QStringLiteral("Excluded from AI context"));
        mark->setAccessibleName(QStringLiteral("Excluded from AI context"));
        mark->setObjectName(QStringLiteral("excludedMark"));
        titleLine->addWidget(mark, 0, Qt::AlignVCenter);
    }
    stack->addLayout(titleLine);
    auto* preview = new LineLimitedText(Theme::caption(), Theme::textMuted, 1, content);
    preview->setText(noteRowPreview(note.body));
    stack->addWidget(preview);
    const bool selected = editing_ && editing_->id == note.id;
    return new ListRow(selected, [this, note] { open(note); }, content, parent);
}

ListRow* NotesView::row(int index) const { return qobject_cast<ListRow*>(list_->row(index)); }

void NotesView::open(const lumeno::Note& note) {
    const bool sameNote = editing_ && editing_->id == note.id;
    editing_ = note;
    for (int index = 0; index < list_->builtCount(); ++index)
        if (ListRow* built = row(index)) built->setSelected(results_[std::size_t(index)].id == note.id);
    // A new note is listed at the top, perhaps above the place the list was scrolled to.
    if (auto index = rowIndex(results_, note.id)) list_->showRow(*index);
    // The same note keeps its editor, unsaved state and status included.
    if (sameNote && editor_) return;
    closeEditor(true);
    showEditor();
}

void NotesView::closeEditor(bool store) {
    if (!editor_) return;
    NoteEditor* editor = editor_;
    editor_ = nullptr;
    if (store) {
        editor->flush();
        edited_[editor->note().id] = editor->note();
    }
    editor->hide();
    editor->deleteLater();
    editorPlaceholder_->show();
}

void NotesView::showEditor() {
    if (!editing_ || editor_) return;
    const auto copy = edited_.find(editing_->id);
    const lumeno::Note note = copy != edited_.end() ? copy->second : *editing_;
    const lumeno::UUID id = note.id;
    editor_ = new NoteEditor(note, model_,
                             [this, id] {
                                 edited_.erase(id);
                                 if (editing_ && editing_->id == id) editing_.reset();
                                 for (int index = 0; index < list_->builtCount(); ++index)
                                     if (ListRow* built = row(index)) built->setSelected(false);
                                 closeEditor(false);
                             },
                             editorPane_);
    editorPlaceholder_->hide();
    editorPane_->layout()->addWidget(editor_);
    editor_->show();
}

void NotesView::createNote() {
    if (!model_.current()) return;
    const lumeno::Date now = lumeno::now();
    const lumeno::Note note{lumeno::UUID::random(), model_.current()->id, "Untitled", "", true, now, now};
    model_.save(note).then(this, [this, note](bool) {
        open(note);
        // The next keys name the new note: its title takes them, "Untitled" selected to be typed over.
        if (editor_ && editor_->note().id == note.id) {
            editor_->titleField()->setFocus(Qt::OtherFocusReason);
            editor_->titleField()->selectAll();
        }
    });
}

}  // namespace quibo
