#pragma once

// The Workspace page of the settings window: the Node.js path the analysis helper runs under,
// "Apply and check" (ask the typed program for its version, then store the path as typed, made
// whole when relative, restart the helper, locate Node.js and the helper script again; a path
// that is not Node.js 20 or newer is refused and not stored), the result of the last check under
// the field, and what the analysis reads of which languages.
//
// The check probes the file system on a worker of the page's own, so the window never waits
// for a slow home folder. Checks may overlap (an Apply while the first check runs, two quick
// Applies): each Apply and each check supersedes the ones before it, and only the newest check
// writes the status, so the status always answers the path stored last.

#include "Services/SerialWorker.hpp"

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

namespace lumeno {
class HelperError;
}

namespace quibo {

class AppModel;
class RButton;
class RTextField;

class AnalysisSettings : public QWidget {
    Q_OBJECT

public:
    explicit AnalysisSettings(AppModel& model, QWidget* parent = nullptr);

    const QString& status() const { return status_; }
    RTextField* nodePathField() const { return nodePath_; }
    RButton* applyButton() const { return apply_; }
    QLabel* statusLabel() const { return statusLabel_; }

    // Locates Node.js (under the stored override, when one is stored), makes sure it answers as
    // Node.js 20 or newer, locates the helper script, and shows "Node: …\nHelper: …", with the
    // runtime's version and where it comes from, or what failed. Never shows "Checking…" again.
    void check();
    // What "Apply and check" does: a typed path that fails the check is shown why and not
    // applied; a relative one is applied, and shown, as the full path it names from the folder
    // Quibo was started from.
    void apply();

    // Where the runtime the check found comes from: the one that ships with Quibo, the path set
    // on this page, or one found elsewhere on the system.
    enum class NodeSource { bundled, override, system };
    // "Node: <node> (<version>, <where it comes from>)\nHelper: <the folder three levels above
    // the script>".
    static std::string foundText(const std::string& node, const std::string& version, NodeSource source,
                                 const std::string& helperScript);
    // What the status says when the check fails, in this page's own words: the user is already
    // where the error's usual advice ("set its path in Settings") would send them. `node` is the
    // runtime found, empty before one is.
    static std::string failureText(const lumeno::HelperError& error, const std::optional<std::string>& override,
                                   const std::string& node);
    static const char* const coverageText;

Q_SIGNALS:
    // A check wrote the status.
    void statusChanged();

private:
    // What the check finds for an override (or none): the status, and whether the runtime was
    // refused (none found, or not Node.js 20 or newer) as against the helper script missing.
    struct Probe {
        std::string text;
        bool nodeRefused = false;
    };
    static Probe probe(const std::optional<std::string>& override);
    void setStatus(const QString& status);

    AppModel& model_;
    RTextField* nodePath_;
    RButton* apply_;
    QLabel* statusLabel_;
    QString status_;
    // Raised by every Apply and every check; a check whose number is no longer the newest is dropped.
    std::uint64_t latestCheck_ = 0;
    // Declared last: the page waits for a running probe before anything it uses goes.
    SerialWorker probes_;
};

}  // namespace quibo
