#include "Views/Settings/ModelSettings.hpp"

#include "Services/Inference/LocalModelManager.hpp"
#include "Views/Settings/ProgressDisplay.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Workspace/AppPaths.hpp"

#include "AppModelTesting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::waitUntil;

namespace {

class ModelSettingsTest : public quibo::testing::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        Theme::setReduceMotionOverride(true);
    }
    void TearDown() override {
        page.reset();
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    ModelSettings& makePage() {
        if (!model) makeModel();
        page = std::make_unique<ModelSettings>(*model);
        page->resize(512, page->sizeHint().height());
        page->show();
        return *page;
    }

    // A generated model where the manager looks for a download of `modelID`.
    static void download(const std::string& modelID) {
        quibo::testing::placeModel(lumeno::AppPaths::modelDirectory(modelID), quibo::testing::TestModelAnswer::noise,
                                   *LocalModelManager::modelFileName(modelID));
    }

    // What a row shows, read off its widgets.
    struct Shown {
        std::string detail;
        std::string status;
        std::vector<std::string> buttons;
        bool operator==(const Shown&) const = default;
    };
    static Shown shown(ModelRowView* row) {
        Shown out;
        out.detail = row->row()->detailLabel()->text().toStdString();
        auto* status = row->row()->trailing()->findChild<StatusIndicator*>();
        if (status->isVisibleTo(row->row())) out.status = status->label().value_or(QString()).toStdString();
        for (auto* button : row->buttons())
            if (button->isVisibleTo(row->row()->parentWidget())) out.buttons.push_back(button->title().toStdString());
        return out;
    }
    static void press(ModelRowView* row, const std::string& title) {
        for (auto* button : row->buttons())
            if (button->title().toStdString() == title) return quibo::testing::click(button);
        ADD_FAILURE() << "no button " << title;
    }

    std::unique_ptr<ModelSettings> page;
};

}  // namespace

TEST_F(ModelSettingsTest, AMainModelOnDiskIsLoadedUnloadedAndRemovedFromItsRow) {
    download(LocalModelManager::mainModelID);
    auto& settings = makePage();
    auto* row = settings.mainRow();
    // Not loaded yet: the detail agrees with the status instead of saying "Not downloaded".
    EXPECT_EQ(shown(row), (Shown{"Downloaded · ready offline", "Downloaded", {"Load model", "Remove"}}));
    EXPECT_EQ(settings.mainSection()->footnoteLabel()->text().toStdString(),
              "Qwen3 4B, 4-bit quantized · about 2.5 GB · Apache 2.0. Download once; inference then runs locally and "
              "works offline.");

    press(row, "Load model");
    ASSERT_TRUE(waitUntil([&] { return model->localModel().state().kind == LocalModelManager::State::Kind::ready; }));
    EXPECT_EQ(shown(row), (Shown{"Ready on this computer", "Loaded", {"Unload from memory"}}));

    press(row, "Unload from memory");
    EXPECT_EQ(shown(row), (Shown{"Downloaded · ready offline", "Downloaded", {"Load model", "Remove"}}));

    press(row, "Remove");
    EXPECT_EQ(shown(row), (Shown{"Not downloaded", "Not installed", {"Download model"}}));
    EXPECT_FALSE(settings.managementErrorLabel()->isVisibleTo(&settings));
    EXPECT_FALSE(std::filesystem::exists(lumeno::AppPaths::modelDirectory(LocalModelManager::mainModelID)));
}

TEST_F(ModelSettingsTest, AModelFileThatFailsToLoadShowsWhyAndOffersAFreshDownload) {
    const auto file = lumeno::AppPaths::modelDirectory(LocalModelManager::mainModelID) /
                      *LocalModelManager::modelFileName(LocalModelManager::mainModelID);
    // Half of a real model: its header is whole, its weights are not.
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(quibo::testing::sharedTestModel(quibo::testing::TestModelAnswer::noise), file);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    auto& settings = makePage();
    auto* row = settings.mainRow();
    EXPECT_EQ(shown(row), (Shown{"Downloaded · ready offline", "Downloaded", {"Load model", "Remove"}}));

    press(row, "Load model");
    ASSERT_TRUE(waitUntil([&] { return model->localModel().state().kind == LocalModelManager::State::Kind::failed; }));
    const std::string reason = model->localModel().state().message;
    EXPECT_EQ(reason.rfind("The model file " + file.filename().string() + " could not be loaded", 0), 0u) << reason;
    EXPECT_EQ(shown(row), (Shown{reason, "Not installed", {"Download model"}}));
    EXPECT_TRUE(row->failureLabel()->isVisibleTo(&settings));
    settings.resize(512, settings.sizeHint().height());
    EXPECT_TRUE(quibo::testing::render(settings).save(QStringLiteral(QUIBO_BINARY_DIR "/settings-model-refused.png")));
}

TEST_F(ModelSettingsTest, ALoadedFastModelOffersOnlyRemove) {
    download(LocalModelManager::fastModelID);
    makeModel();
    finish(model->fastModel().install());
    auto& settings = makePage();
    EXPECT_EQ(shown(settings.fastRow()), (Shown{"Ready on this computer", "Loaded", {"Remove"}}));
    press(settings.fastRow(), "Remove");
    EXPECT_EQ(shown(settings.fastRow()), (Shown{"Not downloaded", "Not installed", {"Download fast model"}}));
    // The main row did not move.
    EXPECT_EQ(shown(settings.mainRow()), (Shown{"Not downloaded", "Not installed", {"Download model"}}));
}

TEST_F(ModelSettingsTest, ARefusedPermissionTurnsTheToggleBackOffWithTheBlockedText) {
    notificationsAllowed = false;
    auto& settings = makePage();
    auto* detail = settings.notificationsRow()->detailLabel();
    EXPECT_EQ(detail->text(), ModelSettings::notificationsDetail);
    quibo::testing::click(settings.notificationsToggle());
    ASSERT_TRUE(waitUntil([&] { return detail->text() == ModelSettings::notificationsBlocked; }));
    EXPECT_FALSE(settings.notificationsToggle()->isChecked());
    EXPECT_FALSE(Preferences::completionNotificationsEnabled());
    EXPECT_EQ(authorizationRequests, 1);

    // With no notification service at all, the advice is to start one, not to allow Quibo.
    notificationServiceRuns = false;
    quibo::testing::click(settings.notificationsToggle());
    ASSERT_TRUE(waitUntil([&] { return detail->text() == ModelSettings::notificationsUnavailable; }));
    EXPECT_FALSE(settings.notificationsToggle()->isChecked());
    EXPECT_FALSE(Preferences::completionNotificationsEnabled());
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        quibo::testing::render(settings).save(QString(folder) + "/settings-notifications-no-service.png");
    }

    notificationServiceRuns = true;
    notificationsAllowed = true;
    quibo::testing::click(settings.notificationsToggle());
    ASSERT_TRUE(waitUntil([&] { return detail->text() == ModelSettings::notificationsDetail; }));
    EXPECT_TRUE(settings.notificationsToggle()->isChecked());
    EXPECT_TRUE(Preferences::completionNotificationsEnabled());
    EXPECT_EQ(authorizationRequests, 3);
}

TEST_F(ModelSettingsTest, PromptPreferencesAreReadOnceAndStoredAtEachChange) {
    Preferences::setIterationLimit(9);
    auto& settings = makePage();
    EXPECT_TRUE(settings.askToggle()->isChecked());
    EXPECT_FALSE(settings.notificationsToggle()->isChecked());
    // Showing the page writes nothing.
    EXPECT_FALSE(Preferences::value("askForMissingInformation").has_value());

    quibo::testing::click(settings.askToggle());
    EXPECT_EQ(Preferences::value("askForMissingInformation"), nlohmann::json(false));

    auto* stepper = settings.iterationsStepper();
    stepper->stepUp();
    EXPECT_EQ(Preferences::iterationLimit(), 10);
    stepper->stepUp();  // stops at 10
    EXPECT_EQ(stepper->value(), 10);
    stepper->setValue(1);
    stepper->stepDown();  // and at 1
    EXPECT_EQ(stepper->value(), 1);
    EXPECT_EQ(Preferences::iterationLimit(), 1);
}

TEST_F(ModelSettingsTest, AHandEditedLimitOutsideTheRangeIsShownAtItsEndAndNotRewritten) {
    Preferences::setIterationLimit(40);
    auto& settings = makePage();
    EXPECT_EQ(settings.iterationsStepper()->value(), 10);
    EXPECT_EQ(Preferences::iterationLimit(), 40);
}

// The states a generated model cannot hold still long enough for a test (a download, a
// generation, a failure) are drawn from their looks; build/settings-model-states.png shows them.
TEST_F(ModelSettingsTest, RendersLoadingRunningAndFailedRows) {
    auto& settings = makePage();
    using State = LocalModelManager::State;
    settings.mainRow()->show(ModelRows::mainLook(State::loading(0.425), {false, false}));
    settings.fastRow()->show(ModelRows::fastLook(State::failed("The download stopped: no space left on this computer."),
                                                 {false, true}));
    settings.resize(512, settings.heightForWidth(512) > 0 ? settings.heightForWidth(512) : settings.sizeHint().height());
    const QImage image = quibo::testing::render(settings);
    EXPECT_TRUE(image.save(QStringLiteral(QUIBO_BINARY_DIR "/settings-model-states.png")));
    auto* progress = settings.mainRow()->row()->trailing()->findChild<ProgressDisplay*>();
    ASSERT_TRUE(progress->isVisibleTo(&settings));
    EXPECT_EQ(progress->percentLabel()->text(), "42%");
    EXPECT_EQ(shown(settings.mainRow()).buttons, std::vector<std::string>{"Cancel download"});
    EXPECT_TRUE(settings.fastRow()->failureLabel()->isVisibleTo(&settings));
    EXPECT_TRUE(settings.fastRow()->failureLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}
