// The quibo program: the tray application, or with `--snapshot <folder>` the panel's renders.

#include "App/AppDelegate.hpp"
#include "App/DisplayPlatform.hpp"
#include "App/SingleInstance.hpp"
#include "App/SnapshotMode.hpp"
#include "App/TerminationSignals.hpp"
#include "Views/Theme/Fonts.hpp"
#include "Views/Theme/ReduceMotion.hpp"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto folder = quibo::SnapshotMode::folderArgument(arguments)) return quibo::SnapshotMode::run(*folder);

    // On a Wayland session the windows run through XWayland, whatever QT_QPA_PLATFORM says.
    quibo::DisplayPlatform::apply();

    // One Quibo per session: a second start brings the running one forward (its panel, or its
    // settings while they are open) and ends here, before it has a window, a tray icon or the
    // database.
    auto claim = quibo::SingleInstance::claim(quibo::SingleInstance::socketPaths());
    switch (claim.outcome) {
    case quibo::SingleInstance::Outcome::handedOver: return 0;
    case quibo::SingleInstance::Outcome::noAnswer:
        std::fprintf(stderr, "Quibo is already running but %s.\n", claim.problem.c_str());
        return 1;
    case quibo::SingleInstance::Outcome::unavailable:
        // The lock beside the database still keeps it from running twice on the same data.
        std::fprintf(stderr, "Quibo cannot make sure that it runs only once: %s.\n", claim.problem.c_str());
        break;
    case quibo::SingleInstance::Outcome::first: break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quibo");
    QApplication::setDesktopFileName("quibo");
    // No main window: closing the settings window leaves the program in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    quibo::Theme::loadFonts();
    quibo::Theme::readDesktopReduceMotion();

    quibo::AppDelegate delegate;
    quibo::TerminationSignals::install(&delegate, [&delegate] { delegate.quit(); });
    QTimer::singleShot(0, &delegate, [&delegate, &claim] {
        // Served before the launch, so that a later start is answered while the launch waits for
        // the user too (the alert that the database cannot be opened).
        if (claim.instance) claim.instance->serve([&delegate] { delegate.reopen(); });
        delegate.launch();
    });
    const int status = app.exec();
    // Its notifiers belong to the event loop that ends with the application.
    claim.instance.reset();
    return status;
}
