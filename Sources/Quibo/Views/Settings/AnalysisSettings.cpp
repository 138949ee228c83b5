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

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <optional>

namespace quibo {

namespace {

constexpr int nodePathWidth = 220;
constexpr int linePadding = SettingsRow::horizontalPadding;

constexpr const char* coverageText =
    "TypeScript and JavaScript are parsed with the TypeScript compiler. Python, Swift and Prisma use pattern-based "
    "extraction. Other languages are counted but not analyzed. Secrets (.env, keys, credentials), dependencies and "
    "build output are always excluded.";

QLabel* captionLine(const QString& text, QWidget* parent) {
    auto* label = Theme::label(text, Theme::caption(), Theme::textSecondary, parent, Theme::Wrap::lines);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

}  // namespace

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
    auto* coverageLine = captionLine(tr(coverageText), coverage->group());
    coverageLine->setContentsMargins(linePadding, linePadding, linePadding, linePadding);
    coverage->group()->addRow(coverageLine);
    layout->addWidget(coverage);
    layout->addStretch(1);

    connect(apply_, &RButton::clicked, this, &AnalysisSettings::apply);
    check();
}

std::string AnalysisSettings::foundText(const std::string& node, const std::string& helperScript) {
    const std::filesystem::path helperFolder = std::filesystem::path(helperScript).parent_path().parent_path().parent_path();
    return "Node: " + node + "\nHelper: " + helperFolder.string();
}

void AnalysisSettings::apply() {
    // Stored exactly as typed: a path with a trailing space is a wrong path, not a trimmed one.
    Preferences::setNodePath(nodePath_->text().toStdString());
    // A check still running answers for the path stored before: it may not write any more.
    const std::uint64_t press = ++latestCheck_;
    whenFinished(this, model_.restartHelper(), [this, press](const QFuture<void>&) {
        if (press == latestCheck_) check();
    });
}

void AnalysisSettings::check() {
    const std::uint64_t ticket = ++latestCheck_;
    const std::string stored = Preferences::nodePath();
    const std::optional<std::string> override = stored.empty() ? std::nullopt : std::optional(stored);
    probes_.post([this, ticket, override] {
        std::string text;
        try {
            const std::string node = lumeno::HelperClient::locateNode(override);
            text = foundText(node, lumeno::HelperClient::locateHelperScript());
        } catch (const std::exception& error) {
            text = error.what();
        }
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
