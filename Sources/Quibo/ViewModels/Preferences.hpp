#pragma once

// Every preference of the program, in one JSON object in preferences.json, keyed by name. Each
// key keeps its own JSON type: a number stored as text is not a number, a list is a list, and
// data is base64 in an object {"@data": "…"}. Every read goes to the file, so a change made by
// a settings page or by hand is seen by the next reader at once; the file is parsed again only
// when it changed. A value that is missing, of another type or an unknown text reads as the
// key's default and is never written back. The program never writes a default by itself: a key
// is stored only when one of its writers runs; other keys the file holds are kept as they are.
//
// The file is replaced atomically at each write. A file that is not a JSON object, is larger
// than 1 MiB or nests deeper than 64 levels is moved aside once
// (preferences.json.corrupt-<time>) with a warning, so the user's settings are never silently
// overwritten, and the defaults are used from then on.

#include "PromptTypes.hpp"
#include "Services/Transcription/SpeechModel.hpp"
#include "ViewModels/Shortcut.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quibo {

// What happens to a finished dictation transcript.
enum class VoiceMode {
    transcribe,  // inserted exactly as heard
    clean,       // cleaned of filler words first; the default
    optimize,    // cleaned, then the optimization starts by itself
};

}  // namespace quibo

template <>
struct lumeno::RawEnumTable<quibo::VoiceMode> {
    static constexpr std::array<std::pair<quibo::VoiceMode, std::string_view>, 3> cases{{
        {quibo::VoiceMode::transcribe, "Transcribe"},
        {quibo::VoiceMode::clean, "Clean"},
        {quibo::VoiceMode::optimize, "Optimize"},
    }};
};

namespace quibo {

class Preferences {
public:
    Preferences() = delete;

    // ${XDG_CONFIG_HOME:-$HOME/.config}/Quibo/preferences.json unless overridden.
    static std::filesystem::path filePath();
    // Tests and the snapshot mode use a file of their own; none restores the default.
    static void setFilePath(std::optional<std::filesystem::path> path);

    // A key as stored, for the readers and writers that use the store directly. A write that
    // cannot be made (the folder is not writable, the file exists but cannot be read) leaves
    // the file as it was and logs a warning.
    static std::optional<nlohmann::json> value(const std::string& key);
    static void setValue(const std::string& key, const nlohmann::json& value);
    static void removeValue(const std::string& key);

    static constexpr int defaultIterationLimit = 3;
    static constexpr const char* defaultAgentID = "claude-code";

    static lumeno::PromptMode mode();
    static void setMode(lumeno::PromptMode mode);
    // Texts that name no technique are skipped; anything but a list of texts reads as empty.
    static std::set<lumeno::PromptTechnique> customTechniques();
    static void setCustomTechniques(const std::set<lumeno::PromptTechnique>& techniques);
    // The stored text, unchecked: whoever selects the workspace parses it. None removes the key.
    static std::optional<std::string> lastWorkspaceID();
    static void setLastWorkspaceID(std::optional<std::string> workspaceID);
    // A whole number in any JSON form (7, 7.0, 0.7e1); not clamped: the settings page offers
    // its own range.
    static int iterationLimit();
    static void setIterationLimit(int limit);
    static bool askForMissingInformation();
    static void setAskForMissingInformation(bool ask);
    static bool completionNotificationsEnabled();
    static void setCompletionNotificationsEnabled(bool enabled);
    static bool collapseOnFocusLoss();
    static void setCollapseOnFocusLoss(bool collapse);
    static VoiceMode voiceMode();
    static void setVoiceMode(VoiceMode mode);
    static SpeechModel speechModel();
    static void setSpeechModel(SpeechModel model);
    // Any stored text is used unchanged, without checking it against the agent registry.
    static std::string agentID();
    static void setAgentID(const std::string& agentID);
    // Only the empty text means no override; stored exactly as typed.
    static std::string nodePath();
    static void setNodePath(const std::string& path);

    static constexpr const char* toggleShortcutKey = "toggleShortcut";
    static constexpr const char* pushToTalkShortcutKey = "pushToTalkShortcut";
    // None when absent or undecodable; every reader then uses the key's default chord.
    static std::optional<Shortcut> shortcut(const std::string& key);
    static void setShortcut(const Shortcut& shortcut, const std::string& key);
    // The chords in force: the stored one, or the default.
    static Shortcut toggleShortcut();
    static Shortcut pushToTalkShortcut();
};

}  // namespace quibo
