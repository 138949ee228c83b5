#include "ViewModels/Preferences.hpp"

#include "Json/JsonCoding.hpp"
#include "Json/RawEnum.hpp"
#include "Workspace/AppPaths.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <limits>
#include <mutex>

namespace quibo {

namespace {

using lumeno::Json;

// Guards the path and makes each read-modify-write whole, so two writers never drop each
// other's key.
std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::filesystem::path>& overridePath() {
    static std::optional<std::filesystem::path> path;
    return path;
}

std::filesystem::path defaultFilePath() {
    // The base directory specification ignores a relative XDG_CONFIG_HOME.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base = config && *config && std::filesystem::path(config).is_absolute()
                                     ? std::filesystem::path(config)
                                     : std::filesystem::path(QDir::homePath().toStdString()) / ".config";
    return base / "Quibo" / "preferences.json";
}

std::filesystem::path currentPath() { return overridePath() ? *overridePath() : defaultFilePath(); }

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Reads go to the file at every use, so a lasting problem is logged once, not at every read.
void warnOnce(const QString& text) {
    static QSet<QString> given;
    if (given.contains(text)) return;
    given.insert(text);
    qWarning().noquote() << text;
}

// Moves an unreadable file out of the way under a name that keeps it, never replacing an
// earlier one. False when it could not be moved.
bool moveAside(const std::filesystem::path& path, std::filesystem::path& destination) {
    const auto stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        destination = path.string() + ".corrupt-" + stamp + (attempt ? "-" + std::to_string(attempt) : "");
        try {
            lumeno::AppPaths::renameWithoutReplacing(path, destination);
            return true;
        } catch (const std::filesystem::filesystem_error& error) {
            if (error.code() != std::errc::file_exists) return false;
        }
    }
    return false;
}

struct Contents {
    // `unreadable`: the file is there but could not be read or moved aside; nothing may
    // replace it.
    enum class Kind { absent, object, unreadable };
    Kind kind = Kind::absent;
    Json object = Json::object();
};

Contents load(const std::filesystem::path& path) {
    QFile file(qPath(path));
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        warnOnce(QString("Quibo could not read its preferences file %1 (%2); the defaults are used.")
                     .arg(file.fileName(), file.errorString()));
        return {Contents::Kind::unreadable};
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // An empty file holds no settings, so there is nothing to keep aside.
    if (bytes.isEmpty()) return {};
    try {
        Json document = lumeno::json::parse(std::string_view(bytes.constData(), bytes.size()));
        if (document.is_object()) return {Contents::Kind::object, std::move(document)};
    } catch (const lumeno::DecodingError&) {
    }
    std::filesystem::path destination;
    if (!moveAside(path, destination)) {
        warnOnce(QString("Quibo's preferences file %1 is not valid and could not be moved aside; the defaults "
                         "are used.")
                     .arg(qPath(path)));
        return {Contents::Kind::unreadable};
    }
    qWarning().noquote() << QString("Quibo's preferences file was not valid and was moved to %1; the defaults are used.")
                                .arg(qPath(destination));
    return {};
}

void save(const std::filesystem::path& path, const Json& object) {
    QSaveFile file(qPath(path));
    const bool ready = QDir().mkpath(qPath(path.parent_path())) && file.open(QIODevice::WriteOnly);
    const std::string text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (!ready || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        qWarning().noquote() << QString("Quibo could not save its preferences to %1: %2")
                                    .arg(file.fileName(), file.errorString());
}

// Reads the file, lets `change` edit the object, and writes it back when it changed.
template <typename Change>
void update(Change change) {
    std::lock_guard guard(lock());
    const auto path = currentPath();
    Contents contents = load(path);
    if (contents.kind == Contents::Kind::unreadable) {
        warnOnce(QString("Quibo did not change its preferences, to keep the unreadable file %1.").arg(qPath(path)));
        return;
    }
    if (change(contents.object)) save(path, contents.object);
}

template <typename E>
E enumValue(const char* key, E fallback) {
    auto stored = Preferences::value(key);
    if (!stored || !stored->is_string()) return fallback;
    return lumeno::fromRawValue<E>(stored->get<std::string>()).value_or(fallback);
}

bool boolValue(const char* key, bool fallback) {
    auto stored = Preferences::value(key);
    return stored && stored->is_boolean() ? stored->get<bool>() : fallback;
}

std::string stringValue(const char* key, const std::string& fallback) {
    auto stored = Preferences::value(key);
    return stored && stored->is_string() ? stored->get<std::string>() : fallback;
}

// A data value: {"@data": "<base64>"}.
Json dataValue(const std::string& bytes) {
    return {{"@data", QByteArray::fromStdString(bytes).toBase64().toStdString()}};
}

std::optional<std::string> data(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto encoded = value.find("@data");
    if (encoded == value.end() || !encoded->is_string()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(encoded->get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded.toStdString();
}

}  // namespace

std::filesystem::path Preferences::filePath() {
    std::lock_guard guard(lock());
    return currentPath();
}

void Preferences::setFilePath(std::optional<std::filesystem::path> path) {
    std::lock_guard guard(lock());
    overridePath() = std::move(path);
}

std::optional<nlohmann::json> Preferences::value(const std::string& key) {
    std::lock_guard guard(lock());
    Contents contents = load(currentPath());
    auto found = contents.object.find(key);
    if (found == contents.object.end()) return std::nullopt;
    return *found;
}

void Preferences::setValue(const std::string& key, const nlohmann::json& value) {
    update([&](Json& object) {
        object[key] = value;
        return true;
    });
}

void Preferences::removeValue(const std::string& key) {
    update([&](Json& object) { return object.erase(key) > 0; });
}

lumeno::PromptMode Preferences::mode() { return enumValue("promptMode", lumeno::PromptMode::auto_); }
void Preferences::setMode(lumeno::PromptMode mode) { setValue("promptMode", lumeno::rawValue(mode)); }

std::set<lumeno::PromptTechnique> Preferences::customTechniques() {
    auto stored = value("customTechniques");
    if (!stored || !stored->is_array()) return {};
    std::set<lumeno::PromptTechnique> techniques;
    for (const Json& element : *stored) {
        if (!element.is_string()) return {};
        if (auto technique = lumeno::fromRawValue<lumeno::PromptTechnique>(element.get<std::string>()))
            techniques.insert(*technique);
    }
    return techniques;
}

void Preferences::setCustomTechniques(const std::set<lumeno::PromptTechnique>& techniques) {
    Json list = Json::array();
    for (auto technique : techniques) list.push_back(lumeno::rawValue(technique));
    setValue("customTechniques", list);
}

std::optional<std::string> Preferences::lastWorkspaceID() {
    auto stored = value("lastWorkspaceID");
    if (!stored || !stored->is_string()) return std::nullopt;
    return stored->get<std::string>();
}

void Preferences::setLastWorkspaceID(std::optional<std::string> workspaceID) {
    if (workspaceID) setValue("lastWorkspaceID", *workspaceID);
    else removeValue("lastWorkspaceID");
}

int Preferences::iterationLimit() {
    auto stored = value("iterationLimit");
    if (!stored) return defaultIterationLimit;
    try {
        auto limit = lumeno::json::integer(*stored, "iterationLimit");
        if (limit >= std::numeric_limits<int>::min() && limit <= std::numeric_limits<int>::max())
            return static_cast<int>(limit);
    } catch (const lumeno::DecodingError&) {
    }
    return defaultIterationLimit;
}

void Preferences::setIterationLimit(int limit) { setValue("iterationLimit", limit); }

bool Preferences::askForMissingInformation() { return boolValue("askForMissingInformation", true); }
void Preferences::setAskForMissingInformation(bool ask) { setValue("askForMissingInformation", ask); }

bool Preferences::completionNotificationsEnabled() { return boolValue("completionNotificationsEnabled", false); }
void Preferences::setCompletionNotificationsEnabled(bool enabled) {
    setValue("completionNotificationsEnabled", enabled);
}

bool Preferences::collapseOnFocusLoss() { return boolValue("collapseOnFocusLoss", true); }
void Preferences::setCollapseOnFocusLoss(bool collapse) { setValue("collapseOnFocusLoss", collapse); }

VoiceMode Preferences::voiceMode() { return enumValue("voiceMode", VoiceMode::clean); }
void Preferences::setVoiceMode(VoiceMode mode) { setValue("voiceMode", lumeno::rawValue(mode)); }

SpeechModel Preferences::speechModel() { return enumValue("speechModel", defaultSpeechModel); }
void Preferences::setSpeechModel(SpeechModel model) { setValue("speechModel", lumeno::rawValue(model)); }

std::string Preferences::agentID() { return stringValue("agentID", defaultAgentID); }
void Preferences::setAgentID(const std::string& agentID) { setValue("agentID", agentID); }

std::string Preferences::nodePath() { return stringValue("nodePath", ""); }
void Preferences::setNodePath(const std::string& path) { setValue("nodePath", path); }

std::optional<Shortcut> Preferences::shortcut(const std::string& key) {
    auto stored = value(key);
    if (!stored) return std::nullopt;
    auto bytes = data(*stored);
    if (!bytes) return std::nullopt;
    try {
        return Shortcut::fromJson(lumeno::json::parse(*bytes));
    } catch (const lumeno::DecodingError&) {
        return std::nullopt;
    }
}

void Preferences::setShortcut(const Shortcut& shortcut, const std::string& key) {
    setValue(key, dataValue(lumeno::json::dump(shortcut.toJson())));
}

}  // namespace quibo
