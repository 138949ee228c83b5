// The saved prompts page and its editor sheet on a real store: the list, the open row and its
// actions, and a sheet that stores only on Save and closes only once stored.

#include "Views/Workspaces/SavedPromptsView.hpp"

#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Workspaces/ListRow.hpp"
#include "Views/Workspaces/RowList.hpp"
#include "Views/Workspaces/SavedPromptEditor.hpp"
#include "Views/Workspaces/SavedPromptRow.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

using namespace quibo;
using namespace quibo::testing;

namespace {

// An action line is made on the first opening; before that there is none to show.
template <typename Content>
bool actionsShown(Content* content) {
    return content->actionLine() && !content->actionLine()->isHidden();
}

class SavedPromptsViewTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        useFakeHelper("graph");
    }
    void TearDown() override {
        Theme::setReduceMotionOverride(std::nullopt);
        view.reset();
        AppModelTest::TearDown();
    }
    lumeno::Workspace withWorkspace() {
        const lumeno::Workspace workspace = store->addDirectory(project("shop"));
        makeModel();
        finish(model->select(workspace, false));
        return workspace;
    }
    lumeno::SavedPrompt storedPrompt(const lumeno::Workspace& workspace, const std::string& title,
                                     const std::string& prompt, double updatedAt) {
        const lumeno::SavedPrompt saved{lumeno::UUID::random(), workspace.id, title, prompt, std::nullopt, updatedAt,
                                        updatedAt};
        store->save(saved);
        return saved;
    }
    SavedPromptsView& makeView() {
        if (!model) makeModel();
        // The records the test stored behind the model's back become its own.
        if (model->current()) finish(model->reloadWorkspaceData());
        view = std::make_unique<SavedPromptsView>(*model);
        view->resize(640, 470);
        view->show();
        return *view;
    }
    void waitForRows(std::size_t count) {
        ASSERT_TRUE(waitUntil([&] { return view->results().size() == count; }));
        view->list()->buildAll();
    }
    // The rows built so far take their places, and the scroll range follows them.
    static void layOut() {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    void clickRow(int index) {
        ListRow* row = view->row(index);
        ASSERT_NE(row, nullptr);
        const QPointF top(row->width() / 2.0, 3);
        mouse(row, QEvent::MouseButtonPress, top);
        mouse(row, QEvent::MouseButtonRelease, top);
    }
    // Opens the sheet of the first row and changes both fields.
    SavedPromptEditor* editFirst() {
        clickRow(0);
        click(view->rowContent(0)->editButton());
        SavedPromptEditor* editor = view->editor();
        if (!editor) return nullptr;
        editor->titleField()->setText("Edited title");
        editor->promptEditor()->setText("Edited prompt");
        return editor;
    }
    std::unique_ptr<SavedPromptsView> view;
};

}  // namespace

TEST_F(SavedPromptsViewTest, WithoutAWorkspaceOnlyNoWorkspaceShows) {
    SavedPromptsView& v = makeView();
    EXPECT_FALSE(v.showsWorkspace());
    EXPECT_EQ(v.noWorkspaceState()->titleLabel()->text(), "No workspace");
    EXPECT_EQ(v.noWorkspaceState()->detailLabel()->text(), "Saved prompts belong to a workspace.");
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) render(v).save(QString(folder) + "/saved-no-workspace.png");
}

TEST_F(SavedPromptsViewTest, EmptyStatesFollowTheQueryAsTyped) {
    const auto workspace = withWorkspace();
    SavedPromptsView& v = makeView();
    ASSERT_TRUE(waitUntil([&] { return v.showsWorkspace(); }));
    EXPECT_EQ(v.emptyState()->titleLabel()->text(), "Nothing saved");
    EXPECT_FALSE(v.emptyState()->detailLabel()->isHidden());
    storedPrompt(workspace, "Login", "Add rate limiting", 10);
    v.searchField()->setText(" ");  // a space is a query; this title holds one
    waitForRows(1);
    v.searchField()->setText("zzz");
    waitForRows(0);
    EXPECT_EQ(v.emptyState()->titleLabel()->text(), "No matches");
    EXPECT_TRUE(v.emptyState()->detailLabel()->isHidden());
    v.searchField()->setText("");
    waitForRows(1);
}

TEST_F(SavedPromptsViewTest, OneRowOpensAtATimeWithItsActions) {
    const auto workspace = withWorkspace();
    const auto older = storedPrompt(workspace, "Older", "First line\nsecond line", 10);
    storedPrompt(workspace, "Newer", "Text", 20);
    SavedPromptsView& v = makeView();
    waitForRows(2);
    EXPECT_EQ(v.rowContent(0)->titleText()->text(), "Newer");
    EXPECT_FALSE(actionsShown(v.rowContent(0)));
    EXPECT_EQ(v.rowContent(1)->promptText()->maximumLines(), 2);

    clickRow(1);
    EXPECT_TRUE(v.row(1)->isSelected());
    EXPECT_TRUE(actionsShown(v.rowContent(1)));
    EXPECT_EQ(v.rowContent(1)->promptText()->maximumLines(), 8);
    clickRow(0);
    EXPECT_FALSE(v.row(1)->isSelected());
    EXPECT_FALSE(actionsShown(v.rowContent(1)));
    clickRow(0);
    EXPECT_EQ(v.selected(), std::nullopt);

    clickRow(1);
    click(v.rowContent(1)->copyButton());
    EXPECT_EQ(clipboard, std::vector<std::string>{"First line\nsecond line"});
    EXPECT_EQ(model->banner()->text, "Copied.");
    click(v.rowContent(1)->openInEditorButton());
    EXPECT_EQ(model->route(), AppModel::Route::compose);
    EXPECT_EQ(model->input(), older.prompt);

    click(v.rowContent(1)->deleteButton());
    waitForRows(1);
    EXPECT_EQ(store->savedPrompts(workspace.id, "").size(), 1u);
}

TEST_F(SavedPromptsViewTest, CancelAndEscapeLeaveTheStoreAlone) {
    const auto workspace = withWorkspace();
    const auto saved = storedPrompt(workspace, "Login", "Add rate limiting", 10);
    SavedPromptsView& v = makeView();
    waitForRows(1);

    ASSERT_NE(editFirst(), nullptr);
    click(v.editor()->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return v.editor() == nullptr; }));

    ASSERT_NE(editFirst(), nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(v.editor()->titleField()->lineEdit(), &escape);
    ASSERT_TRUE(waitUntil([&] { return v.editor() == nullptr; }));
    EXPECT_EQ(v.editing(), std::nullopt);

    finish(model->reloadWorkspaceData());
    EXPECT_EQ(store->savedPrompts(workspace.id, ""), std::vector<lumeno::SavedPrompt>{saved});
    EXPECT_EQ(v.rowContent(0)->titleText()->text(), "Login");
}

TEST_F(SavedPromptsViewTest, SaveClosesTheSheetOnceStoredAndTheRowShowsTheEdit) {
    const auto workspace = withWorkspace();
    storedPrompt(workspace, "Login", "Add rate limiting", 10);
    storedPrompt(workspace, "Newer", "Text", 20);
    SavedPromptsView& v = makeView();
    waitForRows(2);
    clickRow(1);
    click(v.rowContent(1)->editButton());
    SavedPromptEditor* editor = v.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->width(), SavedPromptEditor::sheetWidth);
    EXPECT_GE(editor->promptFrame()->height(), SavedPromptEditor::promptMinimumHeight);
    editor->titleField()->setText("");
    editor->promptEditor()->setText("Edited prompt");
    click(editor->saveButton());
    EXPECT_NE(v.editor(), nullptr);  // not before the store has answered
    ASSERT_TRUE(waitUntil([&] { return v.editor() == nullptr; }));

    ASSERT_TRUE(waitUntil([&] { return v.results().size() == 2 && v.results()[0].prompt == "Edited prompt"; }));
    v.list()->buildAll();
    EXPECT_EQ(v.rowContent(0)->titleText()->text(), "");
    EXPECT_TRUE(v.row(0)->isSelected());  // still the open row, now at the top
    EXPECT_EQ(v.rowContent(0)->dateLabel()->text(), "now");
}

TEST_F(SavedPromptsViewTest, AFailedSaveKeepsTheSheetOpenWithTheEditsAndTheReason) {
    const auto workspace = withWorkspace();
    storedPrompt(workspace, "Login", "Add rate limiting", 10);
    SavedPromptsView& v = makeView();
    waitForRows(1);
    SavedPromptEditor* editor = editFirst();
    ASSERT_NE(editor, nullptr);
    // The workspace goes behind the model's back: the prompt can no longer be stored.
    store->remove(workspace.id);
    click(editor->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !editor->isSaving(); }));
    ASSERT_EQ(v.editor(), editor);
    EXPECT_FALSE(editor->errorLabel()->isHidden());
    ASSERT_TRUE(model->banner());
    EXPECT_EQ(editor->errorLabel()->text().toStdString(), model->banner()->text);
    EXPECT_EQ(editor->titleField()->text(), "Edited title");
    EXPECT_EQ(editor->promptEditor()->text(), "Edited prompt");
}

// A delete or an edit reloads the list: it keeps its place and the open row in view, instead of
// jumping back to the top.
TEST_F(SavedPromptsViewTest, AReloadedListKeepsItsPlaceAndTheOpenRowInView) {
    const auto workspace = withWorkspace();
    std::vector<lumeno::SavedPrompt> prompts;
    for (int i = 0; i < 20; ++i)
        prompts.push_back(storedPrompt(workspace, "Prompt " + std::to_string(i), "Text of prompt " + std::to_string(i), 100 + i));
    Theme::setReduceMotionOverride(true);  // rows open at once
    SavedPromptsView& v = makeView();
    waitForRows(20);
    clickRow(19);  // the oldest, at the bottom
    ASSERT_EQ(v.selected(), prompts[0].id);
    layOut();
    QScrollBar* bar = v.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 200);
    ASSERT_TRUE(v.list()->isRowVisible(19));

    // Another prompt deleted: the list stays down here, with the open row in view.
    finish(model->deleteSavedPrompt(prompts[19]));
    ASSERT_TRUE(waitUntil([&] { return v.results().size() == 19; }));
    EXPECT_GT(bar->value(), 200);
    EXPECT_TRUE(v.list()->isRowVisible(18));
    EXPECT_TRUE(v.row(18)->isSelected());

    // The open row edited and saved: the newest now, at the top, and the list follows it.
    click(v.rowContent(18)->editButton());
    ASSERT_NE(v.editor(), nullptr);
    v.editor()->promptEditor()->setText("Edited");
    click(v.editor()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !v.results().empty() && v.results()[0].prompt == "Edited"; }));
    EXPECT_TRUE(v.list()->isRowVisible(0));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SavedPromptsViewTest, RendersAsAUserSeesIt) {
    Theme::setReduceMotionOverride(true);  // the opened row at rest, not part of the way in
    const auto workspace = withWorkspace();
    storedPrompt(workspace, "Login rate limiting",
                 "## Objective\nAdd rate limiting to /api/login so that repeated failures lock the account for 15 "
                 "minutes.\n\n## Steps\n1. Find the login handler\n2. Count failures per account",
                 lumeno::now() - 600);
    storedPrompt(workspace, "Cart service rename", "Rename CartService to BasketService everywhere.",
                 lumeno::now() - 86400 * 1.5);
    SavedPromptsView& v = makeView();
    waitForRows(2);
    clickRow(0);
    QImage image = render(v);
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) image.save(QString(folder) + "/saved.png");
    EXPECT_EQ(greyOnWhite(image, SavedPromptsView::listSidePadding + 12, v.row(0)->mapTo(&v, QPoint(0, 3)).y()), 239);
    for (int i = 0; i < 2; ++i) {
        QWidget* date = v.rowContent(i)->dateLabel();
        EXPECT_NEAR(darkestIn(image, QRect(date->mapTo(&v, QPoint()), date->size())), 112, 6) << "row " << i;
    }

    click(v.rowContent(0)->editButton());
    image = render(v);
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) image.save(QString(folder) + "/saved-sheet.png");
    const QPoint sheetCorner = v.editor()->mapTo(&v, QPoint(v.editor()->width() - 20, 20));
    EXPECT_EQ(greyOnWhite(image, sheetCorner.x(), sheetCorner.y()), 255);
}
