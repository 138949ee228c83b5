#include "Services/Transcription/SpeechTranscriber.hpp"

#include "Services/FileIdentity.hpp"
#include "Services/HubDownload.hpp"
#include "Services/Transcription/WhisperEngine.hpp"
#include "Text/Text.hpp"
#include "Workspace/AppPaths.hpp"

#include <QPromise>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

namespace quibo {

namespace {

// whisper.cpp reads its first four bytes as the little-endian number 0x67676d6c.
constexpr char whisperFileMagic[4] = {'l', 'm', 'g', 'g'};

std::optional<std::filesystem::path> searchRoot(const std::filesystem::path& root, SpeechModel model) {
    const auto direct = root / std::string(lumeno::rawValue(model));
    if (SpeechTranscriber::isCompleteFolder(direct, model)) return direct;

    const std::string name(lumeno::rawValue(model));
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) return std::nullopt;
    // Folders that cannot be read are skipped; any other failure ends this root's walk, which the
    // iterator cannot go on from.
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->path().filename() == name && SpeechTranscriber::isCompleteFolder(it->path(), model)) return it->path();
    }
    return std::nullopt;
}

// Model files the engine refused, each with the identity it had then and the reason. Shared by
// every transcriber and the settings pages, which have no transcriber of their own.
struct Refusals {
    std::mutex lock;
    std::map<std::filesystem::path, std::pair<FileIdentity, std::string>> files;
};

Refusals& refusals() {
    static Refusals shared;
    return shared;
}

void rememberRefusal(const std::filesystem::path& file, const std::string& reason) {
    const auto identity = FileIdentity::of(file);
    if (!identity) return;
    auto& shared = refusals();
    std::lock_guard guard(shared.lock);
    shared.files[file] = {*identity, reason};
}

const char* const damagedDownload = "The downloaded speech model is incomplete or damaged. Download it again.";

}  // namespace

// MARK: - Folders

std::filesystem::path SpeechTranscriber::modelFile(const std::filesystem::path& folder, SpeechModel model) {
    return folder / ggmlFileName(model);
}

bool SpeechTranscriber::isCompleteFolder(const std::filesystem::path& folder, SpeechModel model) {
    const auto file = modelFile(folder, model);
    std::error_code error;
    // A link could point anywhere and a download in progress sits under its ".part" name: neither
    // counts, so a model is only ever loaded from a finished file of its own.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::regular || error) return false;
    char magic[4] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(magic, 4) && std::equal(magic, magic + 4, whisperFileMagic);
}

std::filesystem::path SpeechTranscriber::supportRoot() { return lumeno::AppPaths::speechModelsDirectory(); }

std::optional<std::filesystem::path> SpeechTranscriber::bundledRoot() {
    const auto resources = lumeno::AppPaths::resourcesDirectory();
    if (!resources) return std::nullopt;
    return *resources / "SpeechModels";
}

std::optional<std::filesystem::path> SpeechTranscriber::modelFolder(SpeechModel model) {
    return modelFolder(model, supportRoot(), bundledRoot());
}

std::optional<std::filesystem::path> SpeechTranscriber::modelFolder(
    SpeechModel model, const std::filesystem::path& supportDirectory,
    const std::optional<std::filesystem::path>& bundledResourceDirectory) {
    if (auto found = searchRoot(supportDirectory, model)) return found;
    if (bundledResourceDirectory) return searchRoot(*bundledResourceDirectory, model);
    return std::nullopt;
}

bool SpeechTranscriber::isBundled(SpeechModel model) { return isBundled(model, lumeno::AppPaths::resourcesDirectory()); }

bool SpeechTranscriber::isBundled(SpeechModel model, const std::optional<std::filesystem::path>& resourcesDirectory) {
    if (!resourcesDirectory) return false;
    return isCompleteFolder(*resourcesDirectory / "SpeechModels" / std::string(lumeno::rawValue(model)), model);
}

std::optional<std::string> SpeechTranscriber::refusal(const std::filesystem::path& modelFile) {
    const auto identity = FileIdentity::of(modelFile);
    auto& shared = refusals();
    std::lock_guard guard(shared.lock);
    const auto found = shared.files.find(modelFile);
    if (found == shared.files.end() || !identity || found->second.first != *identity) return std::nullopt;
    return found->second.second;
}

// MARK: - Transcription

SpeechTranscriber::SpeechTranscriber()
    : SpeechTranscriber(WhisperEngine::factory(), [](SpeechModel model) { return modelFolder(model); }, {}) {}

SpeechTranscriber::SpeechTranscriber(SpeechEngineFactory makeEngine, FolderLookup findFolder,
                                     std::filesystem::path downloadRoot)
    : makeEngine_(std::move(makeEngine)), findFolder_(std::move(findFolder)), downloadRoot_(std::move(downloadRoot)) {}

SpeechTranscriber::~SpeechTranscriber() { shutdown_.cancel(); }

QFuture<std::string> SpeechTranscriber::transcribe(std::vector<float> samples, SpeechModel model) {
    auto promise = std::make_shared<QPromise<std::string>>();
    promise->start();
    auto future = promise->future();
    worker_.post([this, promise, samples = std::move(samples), model] {
        try {
            promise->addResult(transcribeOnWorker(samples, model));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

std::string SpeechTranscriber::transcribeOnWorker(const std::vector<float>& samples, SpeechModel model) {
    // A tenth of a second holds no word; it never reaches the disk or the engine.
    if (samples.size() < 1601) return "";
    const std::string raw = lumeno::rawValue(model);
    if (!kit_ || loadedModel_ != raw) {
        const auto folder = findFolder_(model);
        if (!folder) throw TranscriberError::modelNotDownloaded();
        const auto file = modelFile(*folder, model);
        std::unique_ptr<SpeechEngine> engine;
        try {
            engine = makeEngine_(file);
        } catch (const SpeechEngineError& error) {
            rememberRefusal(file, error.what());
            throw;
        }
        kit_ = std::move(engine);
        loadedModel_ = raw;
    }
    return cleanText(kit_->transcribe(samples));
}

std::string SpeechTranscriber::cleanText(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += texts[i];
    }
    static const std::regex tags(R"(\[[A-Z_ ]+\]|<\|[^|]+\|>)");
    return lumeno::text::trimWhitespaceAndNewlines(std::regex_replace(joined, tags, ""));
}

QFuture<std::filesystem::path> SpeechTranscriber::download(SpeechModel model, std::function<void(double)> progress) {
    auto promise = std::make_shared<QPromise<std::filesystem::path>>();
    promise->start();
    auto future = promise->future();
    downloads_.post([this, promise, model, progress = std::move(progress)] {
        try {
            const auto root = downloadRoot_.empty() ? supportRoot() : downloadRoot_;
            std::filesystem::create_directories(root);
            const auto folder = root / lumeno::rawValue(model);
            HubDownload::Options options;
            options.check = [](const std::filesystem::path& part) {
                try {
                    WhisperEngine::checkModelFile(part);
                } catch (const SpeechEngineError&) {
                    throw DownloadError(damagedDownload);
                }
            };
            HubDownload::download(HubDownload::fileURL(hubRepository, ggmlFileName(model)), modelFile(folder, model),
                                  maximumFileSize(model), progress, shutdown_, options);
            promise->addResult(folder);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace quibo
