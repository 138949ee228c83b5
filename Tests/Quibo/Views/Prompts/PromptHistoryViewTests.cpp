// The prompt history page on a real store: what it lists, how it searches, the one open entry
// and its actions.

#include "Views/Prompts/PromptHistoryView.hpp"

#include "Views/Prompts/HistoryEntry.hpp"
#include "Views/Theme/Chip.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Workspaces/ListRow.hpp"
#include "Views/Workspaces/RowList.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

#include <QLabel>

using namespace quibo;
using namespace quibo::testing;

namespace {

// An action line is made on the first opening; before that there is none to show.
template <typename Content>
bool actionsShown(Content* content) {
    return content->actionLine() && !content->actionLine()->isHidden();
}

lumeno::PromptPlan plan(const std::string& request, double createdAt) {
    lumeno::PromptPlan p;
    p.id = lumeno::UUID::random();
    p.originalPrompt = request;
    p.optimizedPrompt = "## Objective\n" + request + "\n\n## Steps\n1. Read the code";
    p.intent = request;
    p.taskType = lumeno::TaskType::bugfix;
    p.provider = "local";
    p.createdAt = p.updatedAt = createdAt;
    return p;
}

class PromptHistoryViewTest : public AppModelTest {
protected:
    PromptHistoryView& makeView() {
        useFakeHelper("graph");
        makeModel();
        view = std::make_unique<PromptHistoryView>(*model);
        view->resize(640, 470);
        view->show();
        return *view;
    }
    // Types the text as the search field's user would, and waits for its answer.
    void search(const QString& text, std::size_t expected) {
        view->searchField()->setText(text);
        ASSERT_TRUE(waitUntil([&] { return view->results().size() == expected; })) << text.toStdString();
        finish(model->reloadPromptHistory(text.toStdString()));
        view->list()->buildAll();
    }
    void clickRow(int index) {
        ListRow* row = view->row(index);
        ASSERT_NE(row, nullptr);
        const QPointF top(row->width() / 2.0, 3);
        mouse(row, QEvent::MouseButtonPress, top);
        mouse(row, QEvent::MouseButtonRelease, top);
    }
    std::vector<std::string> listedRequests() const {
        std::vector<std::string> requests;
        for (int i = 0; i < view->list()->builtCount(); ++i)
            requests.push_back(view->entry(i)->requestText()->text().toStdString());
        return requests;
    }
    void TearDown() override {
        Theme::setReduceMotionOverride(std::nullopt);
        view.reset();
        AppModelTest::TearDown();
    }
    std::unique_ptr<PromptHistoryView> view;
};

}  // namespace

TEST_F(PromptHistoryViewTest, AnEmptyHistoryInvitesAndAFruitlessSearchSaysNoMatches) {
    PromptHistoryView& v = makeView();
    ASSERT_TRUE(waitUntil([&] { return v.emptyState() != nullptr; }));
    EXPECT_EQ(v.emptyState()->titleLabel()->text(), "No prompt history yet");
    ASSERT_NE(v.emptyState()->detailLabel(), nullptr);
    EXPECT_EQ(v.emptyState()->detailLabel()->text(), "Optimized prompts will appear here.");
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) render(v).save(QString(folder) + "/history-empty.png");

    // Spaces are trimmed by the store but the page looks at the text as typed.
    for (const QString& query : {QString("  "), QString("login")}) {
        v.searchField()->setText(query);
        ASSERT_TRUE(waitUntil([&] { return v.emptyState() && v.emptyState()->titleLabel()->text() == "No matches"; }));
        EXPECT_EQ(v.emptyState()->detailLabel(), nullptr);
    }
}

TEST_F(PromptHistoryViewTest, ListsNewestFirstAndSearchesOnlyThePlansOwnTexts) {
    store->save(plan("Fix the login redirect", 100));
    auto revision = plan("Add rate limiting to the login", 300);
    revision.revisionOf = lumeno::UUID::random();
    store->save(revision);
    store->save(plan("Rename the cart service", 200));
    PromptHistoryView& v = makeView();
    search("", 3);
    EXPECT_EQ(listedRequests(), (std::vector<std::string>{"Add rate limiting to the login", "Rename the cart service",
                                                          "Fix the login redirect"}));
    // The revision carries "Updated"; the others carry no chip.
    ASSERT_NE(v.entry(0)->updatedChip(), nullptr);
    EXPECT_EQ(v.entry(0)->updatedChip()->text(), "Updated");
    EXPECT_EQ(v.entry(1)->updatedChip(), nullptr);
    // The preview is one paragraph, cut at two lines.
    EXPECT_EQ(v.entry(0)->previewText()->text(),
              "## Objective Add rate limiting to the login  ## Steps 1. Read the code");
    EXPECT_EQ(v.entry(0)->previewText()->maximumLines(), 2);

    search("LOGIN", 2);
    EXPECT_EQ(listedRequests(), (std::vector<std::string>{"Add rate limiting to the login", "Fix the login redirect"}));
    // A field name of the stored form is no longer a match for everything.
    search("intent", 0);
    EXPECT_EQ(v.emptyState()->titleLabel()->text(), "No matches");
    search("", 3);
}

TEST_F(PromptHistoryViewTest, OneEntryIsOpenAtATimeAndStaysOpenAcrossSearches) {
    store->save(plan("First request", 100));
    store->save(plan("Second request", 200));
    PromptHistoryView& v = makeView();
    search("", 2);

    clickRow(0);
    EXPECT_EQ(v.selected(), v.results()[0].id);
    EXPECT_TRUE(v.row(0)->isSelected());
    EXPECT_TRUE(actionsShown(v.entry(0)));
    EXPECT_EQ(v.entry(0)->requestText()->maximumLines(), 4);
    EXPECT_EQ(v.entry(0)->taskTypeChip()->text(), "bugfix");
    EXPECT_FALSE(actionsShown(v.entry(1)));

    clickRow(1);
    EXPECT_FALSE(v.row(0)->isSelected());
    EXPECT_FALSE(actionsShown(v.entry(0)));
    EXPECT_EQ(v.entry(0)->requestText()->maximumLines(), 2);
    EXPECT_TRUE(v.row(1)->isSelected());

    // Hidden by a search and back again, the entry is still the open one.
    EXPECT_EQ(v.results()[1].originalPrompt, "First request");
    search("Second", 1);
    EXPECT_FALSE(v.row(0)->isSelected());
    search("", 2);
    EXPECT_TRUE(v.row(1)->isSelected());
    EXPECT_TRUE(actionsShown(v.entry(1)));

    clickRow(1);
    EXPECT_EQ(v.selected(), std::nullopt);
    EXPECT_FALSE(v.row(1)->isSelected());
}

TEST_F(PromptHistoryViewTest, TheOpenEntrysActionsCopyReuseAndViewWithoutChangingTheSelection) {
    const auto stored = plan("Fix the login redirect", 100);
    store->save(stored);
    PromptHistoryView& v = makeView();
    search("", 1);
    clickRow(0);

    click(v.entry(0)->copyOptimizedButton());
    EXPECT_EQ(clipboard, std::vector<std::string>{stored.optimizedPrompt});
    ASSERT_TRUE(model->banner());
    EXPECT_EQ(model->banner()->text, "Copied.");
    EXPECT_EQ(v.selected(), stored.id);

    model->setPlan(stored);
    click(v.entry(0)->reuseRequestButton());
    EXPECT_EQ(model->route(), AppModel::Route::compose);
    EXPECT_EQ(model->input(), stored.originalPrompt);
    EXPECT_EQ(model->plan(), std::nullopt);

    click(v.entry(0)->viewResultButton());
    EXPECT_EQ(model->route(), AppModel::Route::result);
    EXPECT_EQ(model->plan(), stored);
}

TEST_F(PromptHistoryViewTest, RendersAsAUserSeesIt) {
    Theme::setReduceMotionOverride(true);  // the opened row at rest, not part of the way in
    store->save(plan("Fix the login redirect after the session expires and the user signs in again from the "
                     "banner on the account page",
                     lumeno::now() - 3 * 3600));
    auto revision = plan("Add rate limiting to the login", lumeno::now() - 120);
    revision.revisionOf = lumeno::UUID::random();
    store->save(revision);
    store->save(plan("Rename the cart service", lumeno::now() - 2 * 86400));
    PromptHistoryView& v = makeView();
    search("", 3);
    clickRow(0);
    const QImage image = render(v);
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) image.save(QString(folder) + "/history.png");
    // The open entry's grey reaches the page's side padding.
    EXPECT_EQ(greyOnWhite(image, PromptHistoryView::listSidePadding + 12, v.row(0)->mapTo(&v, QPoint(0, 3)).y()), 239);
    // Each date is drawn in the muted grey, inside the scrolling list as anywhere else.
    for (int i = 0; i < 3; ++i) {
        QWidget* date = v.entry(i)->dateLabel();
        EXPECT_NEAR(darkestIn(image, QRect(date->mapTo(&v, QPoint()), date->size())), 112, 6) << "entry " << i;
    }
}
