// The application model's fields, their side effects and the banners.

#include "ViewModels/AppModel.hpp"
#include "AppModelTesting.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quibo;
using namespace quibo::testing;
using lumeno::PromptMode;
using lumeno::PromptTechnique;
using Banner = AppModel::Banner;
using namespace std::chrono_literals;

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(AppModelTest, FreshModelStartsFromDefaultsAndWritesNothing) {
    AppModel& m = makeModel();
    EXPECT_EQ(m.mode(), PromptMode::auto_);
    EXPECT_TRUE(m.customTechniques().empty());
    EXPECT_EQ(m.agentID(), "claude-code");
    EXPECT_EQ(m.route(), AppModel::Route::compose);
    EXPECT_FALSE(m.isExpanded());
    EXPECT_TRUE(m.panelContentEnabled());
    EXPECT_TRUE(m.workspaces().empty() && m.notes().empty() && m.savedPrompts().empty() && m.promptHistory().empty());
    EXPECT_FALSE(m.current() || m.workspaceGraph() || m.plan() || m.clarification() || m.banner());
    EXPECT_EQ(m.analysis(), AppModel::AnalysisState::idle());
    EXPECT_EQ(m.input(), "");
    EXPECT_FALSE(m.isOptimizing());
    EXPECT_FALSE(m.helper()->isRunning());
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));
}

TEST_F(AppModelTest, StoredPreferencesAreReadAndAnUnknownModeIsNotRewritten) {
    Preferences::setValue("promptMode", "Bogus");
    Preferences::setValue("customTechniques", nlohmann::json::array({"Zero-shot", "Nonsense"}));
    Preferences::setValue("agentID", "codex");
    const std::string before = fileText(preferencesFile());

    AppModel& m = makeModel();
    EXPECT_EQ(m.mode(), PromptMode::auto_);
    EXPECT_EQ(m.customTechniques(), std::set{PromptTechnique::zeroShot});
    EXPECT_EQ(m.agentID(), "codex");
    EXPECT_EQ(fileText(preferencesFile()), before);

    // Assigning the value it already has still writes it.
    m.setMode(PromptMode::auto_);
    EXPECT_EQ(Preferences::value("promptMode"), "Auto");
    m.setCustomTechniques({PromptTechnique::role, PromptTechnique::fewShot});
    EXPECT_EQ(Preferences::customTechniques(), (std::set{PromptTechnique::role, PromptTechnique::fewShot}));
    m.setAgentID("cursor");
    EXPECT_EQ(Preferences::agentID(), "cursor");

    // Read at creation only: the next model starts from what was written.
    model.reset();
    EXPECT_EQ(makeModel().agentID(), "cursor");
}

TEST_F(AppModelTest, LayoutChangesFollowRouteEmptinessAndEveryClarificationChange) {
    AppModel& m = makeModel();
    AppModel::ClarificationState questions{"Fix the crash", {{"steps", lumeno::TaskType::bugfix, "How do you reproduce it?"}}, {}};
    struct Step {
        const char* what;
        std::function<void()> change;
        int layoutChanges;
    };
    const Step steps[] = {
        {"same route", [&] { m.setRoute(AppModel::Route::compose); }, 0},
        {"another route", [&] { m.setRoute(AppModel::Route::result); }, 1},
        {"first character", [&] { m.setInput("F"); }, 1},
        {"more characters", [&] { m.setInput("Fix"); }, 0},
        {"last character deleted", [&] { m.setInput(""); }, 1},
        {"one blank", [&] { m.setInput(" "); }, 1},
        {"no questions over none", [&] { m.setClarification(std::nullopt); }, 1},
        {"questions", [&] { m.setClarification(questions); }, 1},
        {"the same questions", [&] { m.setClarification(questions); }, 1},
        {"an answer typed", [&] { m.setClarificationAnswer("steps", "C"); }, 1},
        {"the answer grows", [&] { m.setClarificationAnswer("steps", "Cl"); }, 1},
        {"mode", [&] { m.setMode(PromptMode::advanced); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = layoutChanges;
        step.change();
        EXPECT_EQ(layoutChanges - before, step.layoutChanges);
    }
    EXPECT_EQ(m.clarification()->answers.at("steps"), "Cl");
}

TEST_F(AppModelTest, InfoBannersClearThemselvesOnlyForTheBannerTheyWereShownFor) {
    AppModel& m = makeModel();
    const Banner copied{"Copied.", Banner::Kind::info};

    // A second "Copied." two seconds later gets its full four seconds.
    m.show("Copied.", Banner::Kind::info);
    clock.advance(2s);
    m.show("Copied.", Banner::Kind::info);
    clock.advance(2s);
    EXPECT_EQ(m.banner(), copied);
    clock.advance(2s);
    EXPECT_EQ(m.banner(), std::nullopt);

    // Replaced by another text, or by the same text as a warning: left alone.
    m.show("Copied.", Banner::Kind::info);
    m.show("Saved.", Banner::Kind::info);
    clock.advance(1s);
    m.show("Copied.", Banner::Kind::warning);
    clock.advance(10s);
    EXPECT_EQ(m.banner(), (Banner{"Copied.", Banner::Kind::warning}));

    // Errors stay; a dismissed info banner's timer does not clear a later one.
    m.show("Could not open the database.", Banner::Kind::error);
    clock.advance(10s);
    EXPECT_EQ(m.banner(), (Banner{"Could not open the database.", Banner::Kind::error}));
    m.show("Copied.", Banner::Kind::info);
    m.setBanner(std::nullopt);
    m.setBanner(copied);
    clock.advance(5s);
    EXPECT_EQ(m.banner(), copied);
}
