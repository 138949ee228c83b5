#pragma once

// Snapshot mode: `quibo --snapshot <folder>` renders the real panel over a real application
// model into four PNG images and exits, without a tray item, hot keys or a window. The model
// works on an empty database in a throw-away folder and on a copy of the user's preferences, so
// the pictures show the stored preferences while the run changes nothing of the user's.
//
// How the program uses it (before any QApplication exists):
//     return Snapshots::runProgram(folder);   // the process's exit status

#include "App/PanelController.hpp"

#include <QSizeF>

#include <filesystem>

class QWidget;

namespace quibo {

class Snapshots {
public:
    Snapshots() = delete;

    // A screen whose camera housing is 180 × 32 points, so the pictures show the notch's shape.
    static constexpr PanelController::Geometry geometry{true, 180, 32};
    static constexpr const char* sampleRequest =
        "add pagination to the users endpoint in `src/server/index.ts`, don't break existing clients, and add tests";
    // Device pixels a point in the images.
    static constexpr double scale = 2;
    // The collapsed pill for `geometry`, and the expanded panel with the housing's height added.
    static constexpr QSizeF collapsedSize{276, 32};
    static constexpr QSizeF expandedSize{640, 552};

    // Writes collapsed.png, compose.png, result.png and custom.png into `folder` (made with its
    // parents when missing) and prints one line on standard output: "Snapshots written to "
    // and the folder, or "Snapshot failed: " and the error, after which the pictures already
    // written stay and nothing further happens. Needs a QApplication; keeps the event loop
    // turning while the plan is built on a worker. Reduce Motion is on while it runs, so each
    // control is drawn settled, and is left to the desktop afterwards. Returns whether every
    // picture was written.
    static bool run(const std::filesystem::path& folder);

    // The whole program in snapshot mode: a QApplication on the offscreen platform (unless the
    // environment names one), the program's fonts, then run(). Returns the exit status: 0 once
    // the pictures are written, 1 after a failure.
    static int runProgram(const std::filesystem::path& folder);

private:
    // Renders `view` laid out at exactly `size` points into a PNG file at `scale`, replacing a
    // file of that name. Throws std::runtime_error with the reason when it cannot.
    static void render(QWidget& view, QSizeF size, const std::filesystem::path& file);
};

}  // namespace quibo
