// The workspace menu over a real application model and store, with the fake analysis helper.

#include "Views/Workspaces/WorkspaceMenu.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include "App/AppActions.hpp"
#include "Views/Theme/AnchoredPopover.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/SheetOverlay.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/RemoveWorkspaceSheet.hpp"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace quibo;
using namespace quibo::testing;

namespace {

class WorkspaceMenuTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        useFakeHelper("graph");
        Theme::setReduceMotionOverride(true);
    }
    void TearDown() override {
        menu.reset();
        panel.reset();
        AppActions::install({});
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    WorkspaceMenu& open(AppModel& m) {
        menu = std::make_unique<WorkspaceMenu>(m);
        menu->show();
        settle();
        return *menu;
    }

    // The menu's items top to bottom, a divider as "—", the current one marked "✓ ".
    static std::vector<std::string> items(WorkspaceMenu& menu) {
        settle();
        std::vector<std::string> titles;
        for (QAction* action : menu.menu()->actions()) {
            if (action->isSeparator()) titles.push_back("—");
            else titles.push_back((action->icon().isNull() ? "" : "✓ ") + action->text().toStdString());
            EXPECT_TRUE(action->isEnabled());
            EXPECT_TRUE(action->shortcut().isEmpty());
        }
        return titles;
    }

    // The menu in the header of a panel-sized host, as the panel holds it: a sheet covers the host.
    WorkspaceMenu& openInPanel(AppModel& m) {
        panel = std::make_unique<QWidget>();
        SheetOverlay::markHost(panel.get(), 45);
        QPalette white = panel->palette();
        white.setColor(QPalette::Window, Theme::background);
        panel->setPalette(white);
        panel->setAutoFillBackground(true);
        panel->resize(640, 300);
        auto* inHeader = new WorkspaceMenu(m, panel.get());
        inHeader->move(100, 9);
        panel->show();
        settle();
        return *inHeader;
    }

    // Chooses the remove item and waits for the question it asks.
    static RemoveWorkspaceSheet* askToRemove(WorkspaceMenu& menu, const QString& name) {
        item(menu, "Remove " + name + " from Quibo")->trigger();
        if (!waitUntil([&] { return menu.removalSheet() != nullptr; })) return nullptr;
        return menu.removalSheet();
    }

    static QAction* item(WorkspaceMenu& menu, const QString& title) {
        settle();
        for (QAction* action : menu.menu()->actions())
            if (action->text() == title) return action;
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }

    std::unique_ptr<WorkspaceMenu> menu;
    std::unique_ptr<QWidget> panel;
};

}  // namespace

TEST_F(WorkspaceMenuTest, TheMenuInItsThreeStates) {
    AppModel& m = makeModel();
    WorkspaceMenu& menu = open(m);
    EXPECT_EQ(menu.labelText(), "Select workspace");
    EXPECT_EQ(items(menu), std::vector<std::string>{"Add Workspace…"});
    EXPECT_EQ(menu.toolTip(), "Switch workspace");

    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    const lumeno::Workspace docs = store->addDirectory(project("R&D docs"));
    finish(m.reloadWorkspaces());
    ASSERT_EQ(m.workspaces().size(), 2u);
    const std::string first = m.workspaces()[0].name, second = m.workspaces()[1].name;
    EXPECT_EQ(menu.labelText(), "Select workspace");
    EXPECT_EQ(items(menu), (std::vector<std::string>{first == "R&D docs" ? "R&&D docs" : first,
                                                      second == "R&D docs" ? "R&&D docs" : second, "—",
                                                      "Add Workspace…"}))
        << "names are shown verbatim, an ampersand included";

    finish(m.select(shop, false));
    EXPECT_EQ(menu.labelText(), "shop");
    EXPECT_EQ(menu.accessibleName(), "shop");
    const auto withCurrent = items(menu);
    const std::vector<std::string> expected{
        m.workspaces()[0].id == shop.id ? "✓ shop" : "R&&D docs",
        m.workspaces()[1].id == shop.id ? "✓ shop" : "R&&D docs",
        "—",
        "Add Workspace…",
        "Re-analyze shop",
        "Rename shop…",
        "—",
        "Remove shop from Quibo",
    };
    EXPECT_EQ(withCurrent, expected);
    EXPECT_TRUE(item(menu, "Remove shop from Quibo")->property("destructive").toBool());
    (void)docs;
}

TEST_F(WorkspaceMenuTest, ItemsSelectAddAndRemove) {
    AppModel& m = makeModel();
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    finish(m.reloadWorkspaces());
    WorkspaceMenu& menu = open(m);

    item(menu, "shop")->trigger();
    ASSERT_TRUE(waitUntil([&] { return m.current() && m.current()->id == shop.id; }));

    // A cancelled chooser adds nothing; a chosen folder becomes a workspace.
    AppActions::install({[] { return std::optional<std::filesystem::path>(); }, {}});
    item(menu, "Add Workspace…")->trigger();
    settle();
    EXPECT_EQ(store->workspaces().size(), 1u);
    const auto blog = project("blog");
    AppActions::install({[blog] { return std::optional<std::filesystem::path>(blog); }, {}});
    item(menu, "Add Workspace…")->trigger();
    ASSERT_TRUE(waitUntil([&] { return m.current() && m.current()->name == "blog"; }));
    EXPECT_EQ(menu.labelText(), "blog");

    RemoveWorkspaceSheet* question = askToRemove(menu, "blog");
    ASSERT_NE(question, nullptr);
    click(question->removeButton());
    ASSERT_TRUE(waitUntil([&] { return m.current() && m.current()->id == shop.id; }));
    ASSERT_TRUE(m.banner());
    EXPECT_EQ(m.banner()->text, "Removed blog from Quibo. The folder itself was not touched.");
    EXPECT_TRUE(std::filesystem::exists(blog));
    question = askToRemove(menu, "shop");
    ASSERT_NE(question, nullptr);
    click(question->removeButton());
    ASSERT_TRUE(waitUntil([&] { return !m.current(); }));
    EXPECT_EQ(menu.labelText(), "Select workspace");
    EXPECT_EQ(items(menu), std::vector<std::string>{"Add Workspace…"});
}

TEST(RemoveWorkspaceQuestion, NamesWhatGoesWithTheWorkspace) {
    struct Case {
        std::optional<lumeno::WorkspaceContents> contents;
        const char* message;
    };
    const Case cases[] = {
        {lumeno::WorkspaceContents{12, 3, 1},
         "This also deletes its prompt history (12 entries), 3 notes and 1 saved prompt from Quibo, and cannot be "
         "undone. The folder itself is not touched."},
        {lumeno::WorkspaceContents{1, 0, 2},
         "This also deletes its prompt history (1 entry) and 2 saved prompts from Quibo, and cannot be undone. The "
         "folder itself is not touched."},
        {lumeno::WorkspaceContents{0, 1, 0},
         "This also deletes its 1 note from Quibo, and cannot be undone. The folder itself is not touched."},
        {lumeno::WorkspaceContents{0, 0, 0},
         "It holds no prompt history, notes or saved prompts. The folder itself is not touched."},
        {std::nullopt,
         "This also deletes its prompt history, notes and saved prompts from Quibo, and cannot be undone. The folder "
         "itself is not touched."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(RemoveWorkspaceSheet::message(c.contents).toStdString(), c.message);
    }
    EXPECT_EQ(RemoveWorkspaceSheet::title("R&D docs"), "Remove R&D docs from Quibo?");
}

// Removing deletes the workspace's history, notes and saved prompts for good: it asks first,
// with the store's own counts, and only Remove deletes anything.
TEST_F(WorkspaceMenuTest, RemovingAsksFirstAndOnlyRemoveDeletes) {
    AppModel& m = makeModel();
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    for (const char* title : {"Schema", "Deploy"})
        store->save(lumeno::Note{lumeno::UUID::random(), shop.id, title, "", true, 1, 1});
    store->save(lumeno::SavedPrompt{lumeno::UUID::random(), shop.id, "Login", "Add rate limiting", std::nullopt, 1, 1});
    for (int i = 0; i < 3; ++i) {
        lumeno::PromptPlan plan;
        plan.id = lumeno::UUID::random();
        plan.workspaceID = shop.id;
        plan.originalPrompt = "request " + std::to_string(i);
        store->save(plan);
    }
    finish(m.reloadWorkspaces());
    finish(m.select(shop, false));
    WorkspaceMenu& menu = openInPanel(m);
    const lumeno::WorkspaceContents everything{3, 2, 1};

    RemoveWorkspaceSheet* question = askToRemove(menu, "shop");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->titleLabel()->text(), "Remove shop from Quibo?");
    EXPECT_EQ(question->messageLabel()->text(), RemoveWorkspaceSheet::message(everything));
    EXPECT_TRUE(question->cancelButton()->hasFocus()) << "a stray Return keeps everything";
    SheetOverlay* layer = SheetOverlay::openOn(panel.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->geometry(), panel->rect()) << "the sheet covers the panel, header included";
    EXPECT_FALSE(menu.isEnabled()) << "the menu cannot be used again behind the sheet";
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR"))
        render(*panel).save(QString(folder) + "/workspace-remove-question.png");

    click(question->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return menu.removalSheet() == nullptr; }));
    settle();
    EXPECT_EQ(store->contents(shop.id), everything);
    EXPECT_EQ(store->workspaces().size(), 1u);
    EXPECT_EQ(m.current()->id, shop.id);
    EXPECT_TRUE(menu.isEnabled());

    // Escape is Cancel too.
    question = askToRemove(menu, "shop");
    ASSERT_NE(question, nullptr);
    QTest::keyClick(question->cancelButton(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return menu.removalSheet() == nullptr; }));
    EXPECT_EQ(store->contents(shop.id), everything);

    // Return presses the focused button: Cancel first, Remove once Tab has moved there.
    question = askToRemove(menu, "shop");
    ASSERT_NE(question, nullptr);
    QTest::keyClick(question->cancelButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return menu.removalSheet() == nullptr; }));
    EXPECT_EQ(store->contents(shop.id), everything);

    question = askToRemove(menu, "shop");
    ASSERT_NE(question, nullptr);
    question->removeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(question->removeButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !m.current(); }));
    EXPECT_TRUE(store->workspaces().empty());
    EXPECT_EQ(store->contents(shop.id), (lumeno::WorkspaceContents{0, 0, 0}));
    EXPECT_TRUE(std::filesystem::exists(project("shop")));
    ASSERT_TRUE(m.banner());
    EXPECT_EQ(m.banner()->text, "Removed shop from Quibo. The folder itself was not touched.");
}

TEST_F(WorkspaceMenuTest, RenamingInThePopover) {
    AppModel& m = makeModel();
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    finish(m.reloadWorkspaces());
    finish(m.select(shop, false));
    WorkspaceMenu& menu = open(m);

    item(menu, "Rename shop…")->trigger();
    ASSERT_TRUE(menu.renaming());
    EXPECT_EQ(menu.renaming()->id, shop.id);
    EXPECT_TRUE(menu.renamePopover()->isVisible());
    EXPECT_EQ(menu.renameField()->text(), "shop");
    EXPECT_EQ(menu.renameField()->placeholder(), "Name");
    EXPECT_EQ(menu.renameButton()->title(), "Rename");
    render(*menu.renamePopover()).save(QStringLiteral(QUIBO_BINARY_DIR "/renders/workspace-rename.png"));

    // Return in the field commits; the name is stored trimmed.
    menu.renameField()->lineEdit()->setText("  Shop front  ");
    QTest::keyClick(menu.renameField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(menu.renaming());
    EXPECT_FALSE(menu.renamePopover()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return m.current() && m.current()->name == "Shop front"; }));
    EXPECT_EQ(menu.labelText(), "Shop front");

    // A blank name closes the popover and changes nothing.
    item(menu, "Rename Shop front…")->trigger();
    menu.renameField()->lineEdit()->setText("   ");
    click(menu.renameButton());
    EXPECT_FALSE(menu.renamePopover()->isVisible());
    finish(m.reloadWorkspaces());
    EXPECT_EQ(m.current()->name, "Shop front");

    // Dismissed without committing: no rename, and the next rename starts from the stored name.
    item(menu, "Rename Shop front…")->trigger();
    menu.renameField()->lineEdit()->setText("Abandoned");
    menu.renamePopover()->dismiss();
    EXPECT_FALSE(menu.renaming());
    finish(m.reloadWorkspaces());
    EXPECT_EQ(m.current()->name, "Shop front");
    item(menu, "Rename Shop front…")->trigger();
    EXPECT_EQ(menu.renameField()->text(), "Shop front");
    menu.renamePopover()->dismiss();
}

TEST_F(WorkspaceMenuTest, TheLabelDarkensUnderThePointerAndGrowsWithTheName) {
    AppModel& m = makeModel();
    WorkspaceMenu& menu = open(m);
    EXPECT_EQ(menu.height(), WorkspaceMenu::labelHeight);
    unhover(&menu);  // a window opened under the pointer starts hovered
    QImage rest = render(menu);
    rest.save(QStringLiteral(QUIBO_BINARY_DIR "/renders/workspace-label.png"));
    EXPECT_EQ(alphaAt(rest, 3, menu.height() / 2), 0) << "no fill at rest";
    EXPECT_GE(inkBounds(rest, 140).width(), 0);
    EXPECT_TRUE(inkBounds(rest, 90).isEmpty()) << "text in secondary grey, nothing black";

    hover(&menu);
    settle();
    EXPECT_TRUE(menu.hovering());
    const QImage hovered = render(menu);
    hovered.save(QStringLiteral(QUIBO_BINARY_DIR "/renders/workspace-label-hover.png"));
    EXPECT_EQ(greyOnWhite(hovered, 3, menu.height() / 2), 239) << "the hover fill";
    EXPECT_FALSE(inkBounds(hovered, 40).isEmpty()) << "black text";
    unhover(&menu);
    EXPECT_FALSE(menu.hovering());

    const int shortWidth = menu.sizeHint().width();
    const lumeno::Workspace longName = store->addDirectory(project("a-rather-long-workspace-folder-name"));
    finish(m.reloadWorkspaces());
    finish(m.select(longName, false));
    EXPECT_GT(menu.sizeHint().width(), shortWidth + 100) << "the whole name, never cut";
}

TEST_F(WorkspaceMenuTest, TheOpenMenuAsAUserSeesIt) {
    AppModel& m = makeModel();
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    store->addDirectory(project("blog"));
    finish(m.reloadWorkspaces());
    finish(m.select(shop, false));
    WorkspaceMenu& menu = open(m);
    menu.openMenu();
    settle();
    ASSERT_TRUE(menu.menu()->isVisible());
    menu.menu()->grab().save(QStringLiteral(QUIBO_BINARY_DIR "/renders/workspace-menu.png"));
    menu.menu()->close();
}
