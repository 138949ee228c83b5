// The notes page and its editor on a real store: the list, the new note, autosave, and the
// pending change that must neither be lost nor bring a deleted note back.

#include "Views/Workspaces/NotesView.hpp"

#include "Database/Database.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Workspaces/ListRow.hpp"
#include "Views/Workspaces/NoteEditor.hpp"
#include "Views/Workspaces/RowList.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>

using namespace quibo;
using namespace quibo::testing;

namespace {

class NotesViewTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        useFakeHelper("graph");
    }
    void TearDown() override {
        view.reset();
        AppModelTest::TearDown();
    }
    lumeno::Workspace withWorkspace() {
        const lumeno::Workspace workspace = store->addDirectory(project("shop"));
        makeModel();
        finish(model->select(workspace, false));
        return workspace;
    }
    lumeno::Note storedNote(const lumeno::Workspace& workspace, const std::string& title, const std::string& body,
                            double updatedAt, bool includeInContext = true) {
        const lumeno::Note note{lumeno::UUID::random(), workspace.id, title, body, includeInContext, updatedAt, updatedAt};
        store->save(note);
        return note;
    }
    NotesView& makeView() {
        if (!model) makeModel();
        // The records the test stored behind the model's back become its own.
        if (model->current()) finish(model->reloadWorkspaceData());
        view = std::make_unique<NotesView>(*model);
        view->resize(640, 470);
        view->show();
        return *view;
    }
    void waitForRows(std::size_t count) {
        ASSERT_TRUE(waitUntil([&] { return view->results().size() == count; }));
        view->list()->buildAll();
    }
    std::vector<lumeno::Note> stored(const lumeno::Workspace& workspace) { return store->notes(workspace.id, ""); }
    // The rows built so far take their places, and the scroll range follows them.
    static void layOut() {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    std::unique_ptr<NotesView> view;
};

}  // namespace

TEST_F(NotesViewTest, WithoutAWorkspaceOnlyNoWorkspaceShows) {
    NotesView& v = makeView();
    EXPECT_FALSE(v.showsWorkspace());
    EXPECT_EQ(v.noWorkspaceState()->titleLabel()->text(), "No workspace");
    EXPECT_EQ(v.noWorkspaceState()->detailLabel()->text(), "Notes belong to a workspace.");
    v.createNote();
    runEventsFor(50);
    EXPECT_TRUE(store->workspaces().empty());
    EXPECT_EQ(v.editor(), nullptr);
}

TEST_F(NotesViewTest, RowsShowTitlePreviewAndTheExcludedMarkAndTheSearchCoversBodies) {
    const auto workspace = withWorkspace();
    storedNote(workspace, "", "", 10);
    storedNote(workspace, "Stack", "Qt 6 widgets\nwith CMake", 20, false);
    NotesView& v = makeView();
    waitForRows(2);
    auto title = [&](int i) { return v.row(i)->content()->findChildren<LineLimitedText*>().at(0)->text(); };
    auto preview = [&](int i) { return v.row(i)->content()->findChildren<LineLimitedText*>().at(1)->text(); };
    auto excluded = [&](int i) { return v.row(i)->content()->findChild<QLabel*>("excludedMark"); };
    EXPECT_EQ(title(0), "Stack");
    EXPECT_EQ(preview(0), "Qt 6 widgets with CMake");
    ASSERT_NE(excluded(0), nullptr);
    EXPECT_EQ(excluded(0)->toolTip(), "Excluded from AI context");
    EXPECT_EQ(title(1), "Untitled");
    EXPECT_EQ(preview(1), "Empty");
    EXPECT_EQ(excluded(1), nullptr);

    v.searchField()->setText("cmake");
    waitForRows(1);
    EXPECT_EQ(title(0), "Stack");
    v.searchField()->setText("nothing like it");
    waitForRows(0);
    EXPECT_FALSE(v.listEmptyState()->isHidden());
    EXPECT_EQ(v.listEmptyState()->titleLabel()->text(), "No matches");
    EXPECT_EQ(v.editorPlaceholder()->titleLabel()->text(), "Select a note");
}

TEST_F(NotesViewTest, AWorkspaceWithoutNotesSaysNoNotesYet) {
    withWorkspace();
    NotesView& v = makeView();
    ASSERT_TRUE(waitUntil([&] { return v.showsWorkspace(); }));
    EXPECT_FALSE(v.listEmptyState()->isHidden());
    EXPECT_EQ(v.listEmptyState()->titleLabel()->text(), "No notes yet");
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) render(v).save(QString(folder) + "/notes-empty.png");
}

TEST_F(NotesViewTest, CtrlNMakesAnUntitledNoteAndOpensIt) {
    const auto workspace = withWorkspace();
    NotesView& v = makeView();
    QApplication::setActiveWindow(&v);
    ASSERT_TRUE(waitUntil([&] { return v.isActiveWindow(); }));
    EXPECT_EQ(v.newNoteShortcut()->key(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(v.newNoteButton()->help(), "New note (Ctrl+N)");
    Q_EMIT v.newNoteShortcut()->activated();
    ASSERT_TRUE(waitUntil([&] { return v.editor() != nullptr; }));
    EXPECT_EQ(v.editor()->titleField()->text(), "Untitled");
    EXPECT_TRUE(v.editor()->contextSwitch()->isChecked());
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Saved");
    const auto notes = stored(workspace);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Untitled");
    EXPECT_EQ(notes[0].body, "");
    waitForRows(1);
    EXPECT_TRUE(v.row(0)->isSelected());

    // The keys that follow name the note: its title has them, "Untitled" selected to type over.
    EXPECT_TRUE(v.editor()->titleField()->hasFocus());
    EXPECT_EQ(v.editor()->titleField()->selectedText(), "Untitled");
    QTest::keyClicks(QApplication::focusWidget(), "Groceries");
    EXPECT_EQ(v.editor()->titleField()->text(), "Groceries");
    EXPECT_TRUE(waitUntil([&] { return stored(workspace).at(0).title == "Groceries"; }));
}

TEST_F(NotesViewTest, ThreeQuickEditsAreStoredOnceAfterTheLast) {
    const auto workspace = withWorkspace();
    storedNote(workspace, "Stack", "", 10);
    NotesView& v = makeView();
    waitForRows(1);
    click(v.row(0));
    ASSERT_NE(v.editor(), nullptr);
    int reloads = 0;
    QObject::connect(model.get(), &AppModel::notesChanged, [&] { ++reloads; });

    QLineEdit* title = v.editor()->titleField();
    title->end(false);
    for (const char* letter : {"s", "e", "t"}) title->insert(letter);
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Saving…");
    EXPECT_EQ(stored(workspace)[0].title, "Stack");  // nothing before the delay
    ASSERT_TRUE(waitUntil([&] { return v.editor()->isSaved(); }));
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Saved");
    EXPECT_EQ(stored(workspace)[0].title, "Stackset");
    EXPECT_EQ(reloads, 1);

    // The switch is a change like any other; the row follows once stored.
    click(v.editor()->contextSwitch());
    ASSERT_TRUE(waitUntil([&] { return v.editor()->isSaved() && !v.results().empty() && !v.results()[0].includeInContext; }));
    EXPECT_FALSE(stored(workspace)[0].includeInContext);
}

TEST_F(NotesViewTest, AChangeTheStoreRefusesReadsNotSavedUntilTheNextOneIsStored) {
    const auto workspace = withWorkspace();
    storedNote(workspace, "Plan", "", 10);
    NotesView& v = makeView();
    waitForRows(1);
    click(v.row(0));
    // The database refuses every write of a note, as a full disk would.
    lumeno::Database(folder / "lumeno.sqlite")
        .execute("CREATE TRIGGER refuseNotes BEFORE INSERT ON notes BEGIN SELECT RAISE(ABORT, 'database or disk is "
                 "full'); END");

    v.editor()->bodyEditor()->setText("typed while the disk was full");
    ASSERT_TRUE(waitUntil([&] { return !v.editor()->hasPendingSave() && v.editor()->statusLabel()->text() != "Saving…"; }));
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Not saved");
    EXPECT_TRUE(v.editor()->saveFailed());
    ASSERT_TRUE(model->banner());
    EXPECT_EQ(model->banner()->kind, AppModel::Banner::Kind::error);
    EXPECT_EQ(model->banner()->text, "SQLite error 1811: database or disk is full. The note is kept in the editor.");
    EXPECT_EQ(v.editor()->bodyEditor()->text(), "typed while the disk was full");
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) render(v).save(QString(folder) + "/notes-not-saved.png");

    // Room again: the next change stores the whole working copy.
    lumeno::Database(folder / "lumeno.sqlite").execute("DROP TRIGGER refuseNotes");
    v.editor()->titleField()->end(false);
    v.editor()->titleField()->insert("s");
    ASSERT_TRUE(waitUntil([&] { return v.editor()->isSaved(); }));
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Saved");
    EXPECT_EQ(stored(workspace)[0].title, "Plans");
    EXPECT_EQ(stored(workspace)[0].body, "typed while the disk was full");
}

// The banner of a note the store cannot write says where, in the store's own words rather than
// SQLite's ("attempt to write a readonly database"), and that the note is not lost.
TEST_F(NotesViewTest, ANoteTheDatabaseCannotTakeIsReportedWithItsFolderAndKeptInTheEditor) {
    const auto workspace = withWorkspace();
    storedNote(workspace, "Plan", "", 10);
    NotesView& v = makeView();
    waitForRows(1);
    click(v.row(0));
    // Moved away under the running store, the database can no longer be written.
    const auto database = folder / "lumeno.sqlite";
    std::filesystem::rename(database, folder / "moved.sqlite");

    v.editor()->bodyEditor()->setText("written while the database was away");
    ASSERT_TRUE(waitUntil([&] { return v.editor()->saveFailed(); }));
    ASSERT_TRUE(model->banner());
    EXPECT_EQ(model->banner()->text, "Quibo cannot write to its database in " + folder.path().string() +
                                         ": the database file was moved or removed while Quibo ran. The note is kept "
                                         "in the editor.");
    EXPECT_EQ(v.editor()->bodyEditor()->text(), "written while the database was away");

    std::filesystem::rename(folder / "moved.sqlite", database);
    v.editor()->titleField()->insert("s");
    ASSERT_TRUE(waitUntil([&] { return v.editor()->isSaved(); }));
    EXPECT_EQ(stored(workspace)[0].body, "written while the database was away");
}

TEST_F(NotesViewTest, DeletingRightAfterAnEditKeepsTheNoteDeleted) {
    const auto workspace = withWorkspace();
    storedNote(workspace, "Scratch", "", 10);
    NotesView& v = makeView();
    waitForRows(1);
    click(v.row(0));
    v.editor()->bodyEditor()->setText("typed just before the delete");
    ASSERT_TRUE(v.editor()->hasPendingSave());
    click(v.editor()->deleteButton());
    ASSERT_TRUE(waitUntil([&] { return v.editor() == nullptr; }));
    EXPECT_EQ(v.editing(), std::nullopt);
    EXPECT_FALSE(v.editorPlaceholder()->isHidden());
    runEventsFor(2 * NoteEditor::autosaveDelayMs);
    EXPECT_TRUE(stored(workspace).empty());
    EXPECT_TRUE(v.results().empty());
}

TEST_F(NotesViewTest, ANoteLeftWithAPendingChangeIsStoredAndReopensWithIt) {
    const auto workspace = withWorkspace();
    const auto first = storedNote(workspace, "First", "old text", 10);
    storedNote(workspace, "Second", "", 20);
    NotesView& v = makeView();
    waitForRows(2);
    click(v.row(1));
    ASSERT_EQ(v.editor()->note().id, first.id);
    v.editor()->bodyEditor()->setText("new text");

    // Straight to the other note and back, before the delay and before any reload.
    click(v.row(0));
    ASSERT_NE(v.editor()->note().id, first.id);
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Saved");
    click(v.row(1));
    EXPECT_EQ(v.editor()->bodyEditor()->text(), "new text");
    EXPECT_FALSE(v.editor()->hasPendingSave());
    ASSERT_TRUE(waitUntil([&] {
        const auto notes = stored(workspace);
        return notes.size() == 2 && notes[0].id == first.id && notes[0].body == "new text";
    }));

    // Clicking the open note again keeps its editor and its unsaved state.
    ASSERT_TRUE(waitUntil([&] { return !v.results().empty() && v.results()[0].id == first.id; }));
    v.list()->buildAll();
    NoteEditor* editor = v.editor();
    v.editor()->titleField()->end(false);
    v.editor()->titleField()->insert("!");
    click(v.row(0));
    EXPECT_EQ(v.editor(), editor);
    EXPECT_EQ(v.editor()->statusLabel()->text(), "Saving…");

    // Leaving the page stores the change waiting in it.
    view.reset();
    ASSERT_TRUE(waitUntil([&] { return stored(workspace)[0].title.back() == '!'; }));
}

// Every save and delete reloads the list: it keeps the place the user scrolled to and the open
// note in view, instead of jumping back to the top.
TEST_F(NotesViewTest, AReloadedListKeepsItsPlaceAndTheOpenNoteInView) {
    const auto workspace = withWorkspace();
    std::vector<lumeno::Note> notes;
    for (int i = 0; i < 30; ++i) notes.push_back(storedNote(workspace, "Note " + std::to_string(i), "body", 100 + i));
    NotesView& v = makeView();
    waitForRows(30);
    layOut();
    QScrollBar* bar = v.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 200);
    click(v.row(29));  // the oldest note, at the bottom
    ASSERT_EQ(v.editing()->id, notes[0].id);
    ASSERT_TRUE(v.list()->isRowVisible(29));

    // Another note deleted: the list stays down here, with the open note in view.
    finish(model->deleteNote(notes[29]));
    ASSERT_TRUE(waitUntil([&] { return v.results().size() == 29; }));
    EXPECT_GT(bar->value(), 200);
    EXPECT_TRUE(v.list()->isRowVisible(28));

    // The open note edited: stored, it is the newest and moves to the top, and the list follows it.
    v.editor()->bodyEditor()->setText("edited");
    ASSERT_TRUE(waitUntil([&] { return !v.results().empty() && v.results()[0].id == notes[0].id; }));
    EXPECT_TRUE(v.list()->isRowVisible(0));

    // Scrolled away from the open note, a reload leaves the list where the user put it.
    layOut();
    bar->setValue(bar->maximum());
    const int place = bar->value();
    storedNote(workspace, "Written elsewhere", "", lumeno::now());
    finish(model->reloadWorkspaceData());
    ASSERT_TRUE(waitUntil([&] { return v.results().size() == 30; }));
    EXPECT_EQ(bar->value(), place);
    EXPECT_FALSE(v.list()->isRowVisible(1));

    // A new note is opened where it is listed, at the top.
    v.createNote();
    ASSERT_TRUE(waitUntil([&] { return v.results().size() == 31 && v.editing() && v.editing()->title == "Untitled"; }));
    EXPECT_EQ(v.results()[0].id, v.editing()->id);
    EXPECT_TRUE(waitUntil([&] { return v.list()->isRowVisible(0); }));
}

TEST_F(NotesViewTest, RendersAsAUserSeesIt) {
    const auto workspace = withWorkspace();
    storedNote(workspace, "Architecture", "The panel hosts five pages.\nEach page is rebuilt on every visit.", 30);
    storedNote(workspace, "Release checklist", "", 20, false);
    storedNote(workspace, "", "Remember to run the benchmarks before merging the history search change.", 10);
    NotesView& v = makeView();
    waitForRows(3);
    click(v.row(0));
    const QImage image = render(v);
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) image.save(QString(folder) + "/notes.png");
    // The divider stands right of the 220-point list.
    EXPECT_EQ(greyOnWhite(image, NotesView::listWidth, 200), 229);
}
