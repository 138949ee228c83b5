#include "Services/Transcription/SpeechTranscriber.hpp"

#include "Workspace/AppPaths.hpp"

#include <algorithm>
#include <fstream>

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
    // An unreadable entry ends nothing but itself: the walk goes on past it.
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            error.clear();
            continue;
        }
        if (it->path().filename() == name && SpeechTranscriber::isCompleteFolder(it->path(), model)) return it->path();
    }
    return std::nullopt;
}

}  // namespace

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

}  // namespace quibo
