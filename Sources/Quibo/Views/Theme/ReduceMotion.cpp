#include "Views/Theme/ReduceMotion.hpp"

#include "Workspace/AppPaths.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtGlobal>

namespace quibo::Theme {
namespace {

// Main-thread state, like every widget that reads it.
std::optional<bool> overrideSetting;
std::optional<bool> desktopSetting;

std::optional<bool> environmentSetting() {
    static const std::optional<bool> setting = []() -> std::optional<bool> {
        const QByteArray value = qgetenv("QUIBO_REDUCE_MOTION").trimmed();
        if (value == "1") return true;
        if (value == "0") return false;
        return std::nullopt;
    }();
    return setting;
}

}  // namespace

bool reduceMotion() {
    if (overrideSetting) return *overrideSetting;
    if (auto setting = environmentSetting()) return *setting;
    return desktopSetting.value_or(false);
}

void readDesktopReduceMotion() {
    if (!QCoreApplication::instance()) return;
    // Parented to the application, so a reply that never comes cannot outlive it.
    auto* gsettings = new QProcess(QCoreApplication::instance());
    QObject::connect(gsettings, &QProcess::finished, gsettings, [gsettings](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && exitCode == 0) {
            const QByteArray answer = gsettings->readAllStandardOutput().trimmed();
            if (answer == "false") desktopSetting = true;
            else if (answer == "true") desktopSetting = false;
        }
        gsettings->deleteLater();
    });
    QObject::connect(gsettings, &QProcess::errorOccurred, gsettings, [gsettings](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) gsettings->deleteLater();
    });
    // dconf writes below $XDG_RUNTIME_DIR even to read a key: a relative one would make it
    // write below the folder Quibo was started from.
    QProcessEnvironment environment;
    for (const auto& entry : lumeno::AppPaths::childEnvironment()) {
        const auto equals = entry.find('=');
        if (equals != std::string::npos)
            environment.insert(QString::fromStdString(entry.substr(0, equals)),
                               QString::fromStdString(entry.substr(equals + 1)));
    }
    gsettings->setProcessEnvironment(environment);
    gsettings->start("gsettings", {"get", "org.gnome.desktop.interface", "enable-animations"});
}

void setReduceMotionOverride(std::optional<bool> on) { overrideSetting = on; }

}  // namespace quibo::Theme
