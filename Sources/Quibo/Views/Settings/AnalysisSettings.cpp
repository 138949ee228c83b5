#include "Views/Settings/AnalysisSettings.hpp"

#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/WhenFinished.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/Theme.hpp"
#include "Workspace/HelperClient.hpp"
#include "Workspace/NodeRuntime.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace quibo {

namespace {

constexpr int nodePathWidth = 220;
constexpr int linePadding = SettingsRow::horizontalPadding;

QLabel* captionLine(const QString& text, QWidget* parent) {
    auto* label = Theme::label(text, Theme::caption(), Theme::textSecondary, parent, Theme::Wrap::lines);
    // As high as its lines at the width it is given (the height for width that wrapping turns
    // on): held to its size hint instead, a long text would be cut to the height of a guess.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// The full path a typed one names from the current folder; none when that folder is gone.
std::optional<std::string> fullPath(const std::string& typed) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(typed, error);
    if (error) return std::nullopt;
    return path.string();
}

}  // namespace

// What the helper in Sources/LumenoHelper reads: its language table (languages.js) and its walk
// of the folder (walk.js).
const char* const AnalysisSettings::coverageText =
    "Code is read with tree-sitter grammars and never run. TypeScript, JavaScript, Python, Go, Rust and Java give "
    "symbols, imports and routes; Swift gives symbols and imports; C and C++ give symbols and includes; C#, Ruby, "
    "PHP and Dart give symbols; Vue and Svelte give the symbols and imports of their script blocks; Prisma schemas "
    "give their models and data source. Other languages, such as Kotlin, Shell and SQL, are counted but not "
    "analyzed. Hidden files and folders (.env among them), dependencies and build output are always skipped.";

AnalysisSettings::AnalysisSettings(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), status_(tr("Checking…")) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::xl);

    auto* helper = new SettingsSection(
        tr("Analysis helper"),
        tr("The helper parses code and reads git. It runs only while needed and never executes repository code."), this);
    nodePath_ = new RTextField(QStringLiteral("/usr/local/bin/node"));
    nodePath_->setMono(true);
    nodePath_->setFixedWidth(nodePathWidth);
    nodePath_->setText(QString::fromStdString(Preferences::nodePath()));
    helper->group()->addRow(new SettingsRow(tr("Node.js path"), tr("Leave blank to auto-detect."), true, nodePath_));

    auto* checkRow = new QWidget(helper->group());
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(linePadding, linePadding, linePadding, linePadding);
    checkLayout->setSpacing(Theme::Space::md);
    apply_ = new RButton(tr("Apply and check"), std::string(), ButtonKind::secondary, checkRow);
    checkLayout->addWidget(apply_, 0, Qt::AlignTop);
    // Shown verbatim and selectable, so a path can be copied from it.
    statusLabel_ = captionLine(status_, checkRow);
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    checkLayout->addWidget(statusLabel_, 1, Qt::AlignTop);
    helper->group()->addRow(checkRow);
    layout->addWidget(helper);

    auto* coverage = new SettingsSection(tr("Coverage"), std::nullopt, this);
    auto* coverageLine = captionLine(QString::fromUtf8(coverageText), coverage->group());
    coverageLine->setContentsMargins(linePadding, linePadding, linePadding, linePadding);
    coverage->group()->addRow(coverageLine);
    layout->addWidget(coverage);
    layout->addStretch(1);

    connect(apply_, &RButton::clicked, this, &AnalysisSettings::apply);
    check();
}

std::string AnalysisSettings::failureText(const lumeno::HelperError& error, const std::optional<std::string>& override,
                                          const std::string& node) {
    using Kind = lumeno::HelperError::Kind;
    switch (error.kind()) {
    case Kind::nodeNotFound:
        if (override)
            return "No program at \"" + *override +
                   "\" can be run. Enter the full path of Node.js 20 or newer, or leave the field blank to auto-detect.";
        return "Node.js 20 or newer was not found in the usual places. Install it, or enter its path above.";
    case Kind::notNode:
        return error.text() + " is not Node.js: asked for its version, it " +
               (error.message().empty() ? std::string("gave no answer") : "answered \"" + error.message() + "\"") +
               ". Enter the path of Node.js 20 or newer.";
    case Kind::nodeTooOld:
        return node + " is Node.js " + error.text() + ", too old for the analysis helper, which needs 20 or newer.";
    default: return error.what();
    }
}

std::string AnalysisSettings::foundText(const std::string& node, const std::string& version, NodeSource source,
                                        const std::string& helperScript) {
    const std::filesystem::path helperFolder = std::filesystem::path(helperScript).parent_path().parent_path().parent_path();
    const char* origin = source == NodeSource::bundled    ? "bundled with Quibo"
                         : source == NodeSource::override ? "the path set above"
                                                          : "found on this system";
    return "Node: " + node + " (" + version + ", " + origin + ")\nHelper: " + helperFolder.string();
}

AnalysisSettings::Probe AnalysisSettings::probe(const std::optional<std::string>& override) {
    std::string node;
    std::string version;
    const auto places = lumeno::HelperSearchPlaces::current();
    try {
        node = lumeno::HelperClient::locateNode(override, places);
        // Being executable does not make a program Node.js: asked, `/bin/ls` names itself.
        version = lumeno::NodeRuntime::verify(node);
    } catch (const lumeno::HelperError& error) {
        return {failureText(error, override, node), true};
    } catch (const std::exception& error) {
        return {error.what(), true};
    }
    const NodeSource source = override                       ? NodeSource::override
                              : node == places.bundledNode() ? NodeSource::bundled
                                                             : NodeSource::system;
    try {
        return {foundText(node, version, source, lumeno::HelperClient::locateHelperScript(places)), false};
    } catch (const lumeno::HelperError& error) {
        return {failureText(error, override, node), false};
    } catch (const std::exception& error) {
        return {error.what(), false};
    }
}

void AnalysisSettings::apply() {
    // Taken exactly as typed: a path with a trailing space is a wrong path, not a trimmed one.
    const std::string typed = nodePath_->text().toStdString();
    // A check still running answers for the path stored before: it may not write any more.
    const std::uint64_t press = ++latestCheck_;
    const auto store = [this, press](const std::string& path) {
        Preferences::setNodePath(path);
        whenFinished(this, model_.restartHelper(), [this, press](const QFuture<void>&) {
            if (press == latestCheck_) check();
        });
    };
    // An empty field asks for no runtime of its own: there is nothing to refuse.
    if (typed.empty()) return store(typed);
    // A relative path is made whole from the folder Quibo was started from, where the check
    // finds it, and stored so: the helper starts in its own folder, and Quibo may be started
    // from another folder next time.
    const auto path = fullPath(typed);
    if (!path) {
        setStatus(QString::fromStdString("\"" + typed + "\" is not a full path, and the folder Quibo was started from "
                                         "is gone. Enter the full path of Node.js 20 or newer."));
        return;
    }
    // A path that is not Node.js 20 or newer is refused before it is stored, so that the
    // analysis keeps the runtime it had.
    probes_.post([this, press, path = *path, store] {
        const Probe result = probe(path);
        QMetaObject::invokeMethod(
            this, [this, press, path, result, store] {
                if (press != latestCheck_) return;
                if (result.nodeRefused) return setStatus(QString::fromStdString(result.text));
                // The field shows what is stored and run.
                nodePath_->setText(QString::fromStdString(path));
                store(path);
            },
            Qt::QueuedConnection);
    });
}

void AnalysisSettings::check() {
    const std::uint64_t ticket = ++latestCheck_;
    const std::string stored = Preferences::nodePath();
    const std::optional<std::string> override = stored.empty() ? std::nullopt : std::optional(stored);
    probes_.post([this, ticket, override] {
        const std::string text = probe(override).text;
        // The page outlives this job (it waits for its worker); a page gone by the time the
        // answer is due drops the answer with its pending events.
        QMetaObject::invokeMethod(
            this, [this, ticket, text] {
                if (ticket == latestCheck_) setStatus(QString::fromStdString(text));
            },
            Qt::QueuedConnection);
    });
}

void AnalysisSettings::setStatus(const QString& status) {
    status_ = status;
    statusLabel_->setText(status);
    Q_EMIT statusChanged();
}

}  // namespace quibo
