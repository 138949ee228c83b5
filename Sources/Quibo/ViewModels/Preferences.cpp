#include "ViewModels/Preferences.hpp"

#include "Json/JsonCoding.hpp"
#include "Json/RawEnum.hpp"
#include "Services/FileIdentity.hpp"
#include "Workspace/AppPaths.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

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

std::filesystem::path defaultFilePath() { return lumeno::AppPaths::configHome() / "Quibo" / "preferences.json"; }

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
    // Each key's value as the file writes it, so that a save writes back what no writer
    // changed exactly as it was read.
    std::map<std::string, std::string, std::less<>> valueTexts;
};

// The program's own keys take a few hundred bytes and nest two levels deep. The bounds leave
// ample room for other programs' or later versions' keys, and keep what the program does with a
// file in proportion: reading 1 MiB takes a millisecond, and copying or writing a value 64
// levels deep recurses 64 times, where a hostile value 100,000 deep would overflow the stack.
constexpr qint64 maximumFileSize = 1 << 20;
constexpr int maximumDepth = 64;  // nested objects and lists, the file's own object included

// Counts nesting without building anything, so that a value too deep is refused before the
// document that would hold it exists.
class NestingLimit {
public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool key(Json::string_t&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_object() { return --depth_, true; }
    bool end_array() { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool passed() const { return passed_; }

private:
    bool enter() {
        passed_ = ++depth_ > maximumDepth;
        return !passed_;
    }

    int depth_ = 0;
    bool passed_ = false;
};

constexpr const char* largerThanTheBound = "larger than 1 MiB";

// The file's object, or why the file cannot be used ("nested …", to follow "was" or "would be").
std::variant<Json, QString> parseBounded(std::string_view text) {
    NestingLimit limit;
    const bool wellFormed = Json::sax_parse(text, &limit);
    if (limit.passed()) return QString("nested more than %1 levels deep").arg(maximumDepth);
    Json document = wellFormed ? Json::parse(text, nullptr, false) : Json(Json::value_t::discarded);
    if (document.is_discarded() || !document.is_object()) return QString("not a JSON object");
    return document;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of each member's value in a text that parsed as a JSON object, by key. A later
// member of the same name wins, as it does in the parsed object.
std::map<std::string, std::string, std::less<>> valueTextsOf(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    std::size_t at = text.find('{') + 1;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at])) ++at;
    };
    // From the opening quote to past the closing one.
    const auto skipString = [&] {
        for (++at; text[at] != '"'; ++at)
            if (text[at] == '\\') ++at;
        ++at;
    };
    for (skipBlanks(); text[at] != '}'; skipBlanks()) {
        const std::size_t keyStart = at;
        skipString();
        auto key = Json::parse(text.substr(keyStart, at - keyStart)).get<std::string>();
        skipBlanks();
        ++at;  // the colon
        skipBlanks();
        const std::size_t valueStart = at;
        for (int depth = 0; depth > 0 || (text[at] != ',' && text[at] != '}');) {
            if (text[at] == '"') {
                skipString();
                continue;
            }
            if (text[at] == '{' || text[at] == '[') ++depth;
            if (text[at] == '}' || text[at] == ']') --depth;
            ++at;
        }
        std::size_t valueEnd = at;
        while (isBlank(text[valueEnd - 1])) --valueEnd;
        values[std::move(key)] = std::string(text.substr(valueStart, valueEnd - valueStart));
        if (text[at] == ',') ++at;
    }
    return values;
}

// The file as last read. Settings are read at every use, and some screens read a dozen at
// once: the file is parsed again only when it changed. Its identity tells that without reading
// it, except within a clock tick of a change, when a second write may keep every part of the
// identity; while the file's times are that close to the read, its bytes are compared instead.
struct Cache {
    std::filesystem::path path;
    FileIdentity identity;
    std::int64_t readAt = 0;  // when the read began, on the clock that stamps files
    QByteArray bytes;
    std::shared_ptr<const Contents> contents;
};
constexpr std::int64_t clockTickMargin = 2'000'000'000;  // the coarsest file times: 2 seconds

std::optional<Cache>& cache() {
    static std::optional<Cache> cached;
    return cached;
}

std::shared_ptr<const Contents> contentsOf(Contents::Kind kind, Json object = Json::object(),
                                           std::map<std::string, std::string, std::less<>> valueTexts = {}) {
    return std::make_shared<const Contents>(Contents{kind, std::move(object), std::move(valueTexts)});
}

std::shared_ptr<const Contents> moveAsideAndUseDefaults(const std::filesystem::path& path, const QString& reason) {
    std::filesystem::path destination;
    if (!moveAside(path, destination)) {
        warnOnce(QString("Quibo's preferences file %1 %2 and could not be moved aside; the defaults are used.")
                     .arg(qPath(path), reason));
        return contentsOf(Contents::Kind::unreadable);
    }
    qWarning().noquote() << QString("Quibo's preferences file %1 and was moved to %2; the defaults are used.")
                                .arg(reason, qPath(destination));
    return contentsOf(Contents::Kind::absent);
}

// What the file holds now; shared with the cache, never changed.
std::shared_ptr<const Contents> load(const std::filesystem::path& path) {
    auto& cached = cache();
    if (cached && cached->path != path) cached.reset();
    const auto seen = FileIdentity::of(path);
    if (seen && cached && cached->identity == *seen && cached->identity.settledBefore(cached->readAt, clockTickMargin))
        return cached->contents;

    auto previous = std::move(cached);
    cached.reset();
    QFile file(qPath(path));
    if (!file.exists()) return contentsOf(Contents::Kind::absent);
    const std::int64_t readAt = FileIdentity::now();
    if (!file.open(QIODevice::ReadOnly)) {
        warnOnce(QString("Quibo could not read its preferences file %1 (%2); the defaults are used.")
                     .arg(file.fileName(), file.errorString()));
        return contentsOf(Contents::Kind::unreadable);
    }
    const auto identity = FileIdentity::ofDescriptor(file.handle());
    // Past the bound the file is not read at all, however large it is.
    const QByteArray bytes = identity && identity->size <= maximumFileSize ? file.read(maximumFileSize + 1) : QByteArray();
    const bool tooLarge = !identity || identity->size > maximumFileSize || bytes.size() > maximumFileSize;
    file.close();
    if (tooLarge) return moveAsideAndUseDefaults(path, QString("was ") + largerThanTheBound);
    if (previous && previous->identity == *identity && previous->bytes == bytes) {
        previous->readAt = readAt;
        cached = std::move(previous);
        return cached->contents;
    }
    // An empty file holds no settings, so there is nothing to keep aside.
    auto contents = contentsOf(Contents::Kind::absent);
    if (!bytes.isEmpty()) {
        const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        auto parsed = parseBounded(text);
        if (auto* refusal = std::get_if<QString>(&parsed)) return moveAsideAndUseDefaults(path, "was " + *refusal);
        contents = contentsOf(Contents::Kind::object, std::move(std::get<Json>(parsed)), valueTextsOf(text));
    }
    cached = Cache{path, *identity, readAt, bytes, contents};
    return contents;
}

// One key a line, each value on its line as compact JSON: the file stays readable by a person,
// and its size follows its content, where indenting every nested level would make a value n
// levels deep take n² bytes. A value no writer changed is written as the file had it: read as a
// double and written again, 1e5 would become 100000.0, and a file of numbers would double.
std::string fileText(const Json& object, const Contents& before) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : object.items()) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        text += ": ";
        const auto asRead = before.valueTexts.find(key);
        const auto previous = before.object.find(key);
        if (asRead != before.valueTexts.end() && previous != before.object.end() && *previous == value)
            text += asRead->second;
        else
            text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text += first ? "}\n" : "\n}\n";
    return text;
}

// Writes the file, unless the reader would refuse what it holds then: it would move the file
// aside at the next read, and every setting with it. The change is dropped instead.
void save(const std::filesystem::path& path, const Json& object, const Contents& before) {
    cache().reset();
    const std::string text = fileText(object, before);
    std::optional<QString> refusal;
    if (text.size() > static_cast<std::size_t>(maximumFileSize))
        refusal = largerThanTheBound;
    else if (auto parsed = parseBounded(text); auto* reason = std::get_if<QString>(&parsed))
        refusal = *reason;
    if (refusal) {
        qWarning().noquote() << QString("Quibo could not save its preferences to %1: the file would be %2.")
                                    .arg(qPath(path), *refusal);
        return;
    }
    QSaveFile file(qPath(path));
    const bool ready = QDir().mkpath(qPath(path.parent_path())) && file.open(QIODevice::WriteOnly);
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
    const auto contents = load(path);
    if (contents->kind == Contents::Kind::unreadable) {
        warnOnce(QString("Quibo did not change its preferences, to keep the unreadable file %1.").arg(qPath(path)));
        return;
    }
    Json object = contents->object;
    if (change(object)) save(path, object, *contents);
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

// JSON has one kind of number: 7, 7.0 and 0.7e1 are the same one, and a save keeps a value no
// writer changed exactly as the file had it (so 1e1 stays 1e1 when 10 is chosen again). What is
// not a whole number within int's range is none.
std::optional<int> wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<Json::number_unsigned_t>();
            if (number <= static_cast<Json::number_unsigned_t>(std::numeric_limits<int>::max()))
                return static_cast<int>(number);
            return std::nullopt;
        }
        const auto number = value.get<Json::number_integer_t>();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
        return std::nullopt;
    }
    if (!value.is_number_float()) return std::nullopt;
    const double number = value.get<double>();
    // Also false for NaN and the infinities.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) ||
        number != std::trunc(number))
        return std::nullopt;
    return static_cast<int>(number);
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
    const auto contents = load(currentPath());
    auto found = contents->object.find(key);
    if (found == contents->object.end()) return std::nullopt;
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
    return wholeNumber(*stored).value_or(defaultIterationLimit);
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

Shortcut Preferences::toggleShortcut() { return shortcut(toggleShortcutKey).value_or(Shortcut::defaultToggle()); }

Shortcut Preferences::pushToTalkShortcut() {
    return shortcut(pushToTalkShortcutKey).value_or(Shortcut::defaultPushToTalk());
}

}  // namespace quibo
