#include "App/Snapshots.hpp"

#include "PromptEngineering/PromptOptimizer.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Notch/NotchRootView.hpp"
#include "Views/Theme/Fonts.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "WorkspaceStore.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quibo {
namespace {

namespace fs = std::filesystem;

// The run's own folder for the throw-away database and the copy of the preferences, removed
// with everything in it when the run ends, however it ends.
class ScratchFolder {
public:
    ScratchFolder() {
        try {
            path_ = fs::temp_directory_path() /
                    ("lumeno-snapshot-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
            fs::create_directories(path_);
        } catch (const fs::filesystem_error& error) {
            throw std::runtime_error("cannot make a temporary folder for the database: " + error.code().message());
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The model reads and writes its preferences in a copy of the user's file for the length of
// the run: the pictures show the stored mode and techniques, and the mode changes the run makes
// never reach the user's own settings.
class BorrowedPreferences {
public:
    explicit BorrowedPreferences(const fs::path& folder) : previous_(Preferences::filePath()) {
        const fs::path copy = folder / "preferences.json";
        std::error_code ignored;  // no readable file: the defaults, as for a new user
        if (fs::is_regular_file(previous_, ignored)) fs::copy_file(previous_, copy, ignored);
        Preferences::setFilePath(copy);
    }
    ~BorrowedPreferences() { Preferences::setFilePath(previous_); }
    BorrowedPreferences(const BorrowedPreferences&) = delete;
    BorrowedPreferences& operator=(const BorrowedPreferences&) = delete;

private:
    fs::path previous_;
};

// Each picture is taken the moment its view is made, so every control must show its state at
// once rather than ease into it: Reduce Motion for the length of the run.
class SettledControls {
public:
    SettledControls() { Theme::setReduceMotionOverride(true); }
    ~SettledControls() { Theme::setReduceMotionOverride(std::nullopt); }
    SettledControls(const SettledControls&) = delete;
    SettledControls& operator=(const SettledControls&) = delete;
};

// The plan the pipeline builds locally for `text`, built on a worker while the event loop turns.
lumeno::PromptPlan planWithoutModel(const std::string& text) {
    const lumeno::PromptOptimizer::Input input(text, lumeno::PromptMode::advanced, {}, std::nullopt, std::nullopt, {},
                                               3, {}, {}, std::nullopt, {}, std::nullopt);
    std::optional<lumeno::PromptPlan> plan;
    std::exception_ptr error;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            plan = lumeno::PromptOptimizer().optimize(input);
        } catch (...) {
            error = std::current_exception();
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    if (error) std::rethrow_exception(error);
    return std::move(*plan);
}

void writeLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool Snapshots::run(const fs::path& folder) {
    try {
        std::error_code failure;
        fs::create_directories(folder, failure);
        if (failure || !fs::is_directory(folder))
            throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                                     (failure ? failure.message() : std::string("a file is in the way")));

        const ScratchFolder scratch;
        const BorrowedPreferences preferences(scratch.path());
        const SettledControls settled;
        // Declared after the folders, so the model and the store are gone before the folder is removed.
        lumeno::WorkspaceStore store(scratch.path() / "db.sqlite");
        AppModel model(store);
        const auto fixedGeometry = [] { return geometry; };
        const auto picture = [&](const char* name, QSizeF size) {
            NotchRootView view(model, fixedGeometry);
            render(view, size, folder / name);
        };

        model.setExpanded(false);
        picture("collapsed.png", collapsedSize);

        model.setExpanded(true);
        model.setInput(sampleRequest);
        picture("compose.png", expandedSize);

        model.setPlan(planWithoutModel(model.input()));
        model.setRoute(AppModel::Route::result);
        picture("result.png", expandedSize);

        model.setRoute(AppModel::Route::compose);
        model.setMode(lumeno::PromptMode::custom);
        picture("custom.png", expandedSize);
    } catch (const std::exception& error) {
        writeLine(std::string("Snapshot failed: ") + error.what());
        return false;
    }
    writeLine("Snapshots written to " + folder.string());
    return true;
}

int Snapshots::runProgram(const fs::path& folder) {
    // No display is needed, and the pictures come out the same on every machine.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "quibo";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quibo");
    Theme::loadFonts();
    return run(folder) ? 0 : 1;
}

void Snapshots::render(QWidget& view, QSizeF size, const fs::path& file) {
    // Shown as the live panel is, though never on a screen: a hidden view keeps its parts'
    // resizes pending until it is drawn, so texts fitted to their width (the result's request,
    // cut to two lines) would be laid out before they were fitted, and drawn cut short.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size.toSize());
    view.show();
    view.ensurePolished();
    // Layouts settle through posted requests, nested ones a level at a time.
    for (int pass = 0; pass < 4; ++pass) {
        if (view.layout()) view.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (image.isNull()) throw std::runtime_error("cannot render " + file.filename().string());

    // Written beside the old picture and moved over it, so a failed write never leaves half a file.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
        throw std::runtime_error("cannot write " + file.string() + ": " + out.errorString().toStdString());
}

}  // namespace quibo
