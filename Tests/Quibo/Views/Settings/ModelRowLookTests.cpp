#include "Views/Settings/ModelRowLook.hpp"

#include <gtest/gtest.h>

using namespace quibo;
using State = LocalModelManager::State;

namespace {

struct Case {
    const char* name;
    State state;
    ModelDiskState disk;
    std::string detail;
    std::optional<double> progress;
    StatusKind statusKind;
    std::string statusLabel;
    std::vector<std::string> buttons;
};

std::vector<std::string> titles(const ModelRowLook& look) {
    std::vector<std::string> out;
    for (const auto& button : look.buttons) out.push_back(button.title);
    return out;
}

void expectLook(const ModelRowLook& look, const Case& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(look.detail, c.detail);
    EXPECT_EQ(look.progress, c.progress);
    if (!c.progress) {
        EXPECT_EQ(look.statusKind, c.statusKind);
        EXPECT_EQ(look.statusLabel, c.statusLabel);
    }
    EXPECT_EQ(titles(look), c.buttons);
}

const ModelDiskState absent{false, false};
const ModelDiskState downloaded{false, true};
const ModelDiskState bundled{true, true};

}  // namespace

TEST(ModelRowLook, MainModelFollowsTheFirstMatchingLineOfItsTables) {
    const Case cases[] = {
        {"nothing on disk", State::notInstalled(), absent, "Not downloaded", {}, StatusKind::idle, "Not installed",
         {"Download model"}},
        {"shipped, not loaded", State::notInstalled(), bundled, "Included with app · ready offline", {},
         StatusKind::ready, "Included", {"Load model"}},
        // The manager cannot know the file is there: the disk decides, and both lines agree.
        {"downloaded, unloaded", State::notInstalled(), downloaded, "Downloaded · ready offline", {},
         StatusKind::ready, "Downloaded", {"Load model", "Remove"}},
        {"downloading", State::loading(0.425), absent, "Preparing model · 42%", 0.425, {}, {}, {"Cancel download"}},
        {"loading a download", State::loading(0.5), downloaded, "Preparing model · 50%", 0.5, {}, {},
         {"Cancel download"}},
        {"loading the shipped copy", State::loading(0.1), bundled, "Preparing model · 10%", 0.1, {}, {},
         {"Cancel loading"}},
        {"loaded", State::ready(), downloaded, "Ready on this computer", {}, StatusKind::ready, "Loaded",
         {"Unload from memory"}},
        {"generating", State::generating(), bundled, "Generating locally", {}, StatusKind::busy, "Running",
         {"Cancel generation"}},
        {"failed download", State::failed("The download stopped."), absent, "The download stopped.", {},
         StatusKind::idle, "Not installed", {"Download model"}},
        {"failed load", State::failed("Not a model."), downloaded, "Not a model.", {}, StatusKind::ready,
         "Downloaded", {"Load model", "Remove"}},
    };
    for (const auto& c : cases) expectLook(ModelRows::mainLook(c.state, c.disk), c);
}

TEST(ModelRowLook, MainButtonsCarryTheirKindSymbolAndAction) {
    const auto download = ModelRows::mainLook(State::notInstalled(), absent).buttons;
    EXPECT_EQ(download, (std::vector<ModelButtonLook>{
                            {"Download model", ButtonKind::primary, "arrow.down.circle", ModelAction::download}}));
    const auto onDisk = ModelRows::mainLook(State::notInstalled(), downloaded).buttons;
    EXPECT_EQ(onDisk, (std::vector<ModelButtonLook>{
                          {"Load model", ButtonKind::secondary, "arrow.clockwise", ModelAction::load},
                          {"Remove", ButtonKind::ghost, "", ModelAction::remove}}));
    EXPECT_EQ(ModelRows::mainLook(State::generating(), downloaded).buttons.front().action, ModelAction::cancelGeneration);
    EXPECT_EQ(ModelRows::mainLook(State::ready(), downloaded).buttons.front().action, ModelAction::unload);
    EXPECT_EQ(ModelRows::mainLook(State::loading(0), absent).buttons.front().action, ModelAction::cancel);
}

TEST(ModelRowLook, FastModelHasNoLoadUnloadOrShippedLines) {
    const Case cases[] = {
        {"nothing on disk", State::notInstalled(), absent, "Not downloaded", {}, StatusKind::idle, "Not installed",
         {"Download fast model"}},
        {"downloaded, unloaded", State::notInstalled(), downloaded, "Downloaded · ready offline", {},
         StatusKind::ready, "Downloaded", {"Remove"}},
        {"downloading", State::loading(0.999), absent, "Preparing model · 99%", 0.999, {}, {}, {"Cancel download"}},
        {"loaded", State::ready(), downloaded, "Ready on this computer", {}, StatusKind::ready, "Loaded", {"Remove"}},
        {"generating", State::generating(), downloaded, "Generating locally", {}, StatusKind::busy, "Running",
         {"Remove"}},
        {"failed", State::failed("No space left."), absent, "No space left.", {}, StatusKind::idle, "Not installed",
         {"Download fast model"}},
    };
    for (const auto& c : cases) expectLook(ModelRows::fastLook(c.state, c.disk), c);
    EXPECT_EQ(ModelRows::fastLook(State::notInstalled(), absent).buttons.front(),
              (ModelButtonLook{"Download fast model", ButtonKind::secondary, "arrow.down.circle", ModelAction::download}));
}

TEST(ModelRowLook, AFailureIsAlsoShownAsSelectableTextUnderTheButtons) {
    EXPECT_EQ(ModelRows::mainLook(State::failed("Out of memory."), downloaded).failure, "Out of memory.");
    EXPECT_EQ(ModelRows::fastLook(State::failed("Out of memory."), downloaded).failure, "Out of memory.");
    EXPECT_EQ(ModelRows::mainLook(State::ready(), downloaded).failure, std::nullopt);
}
