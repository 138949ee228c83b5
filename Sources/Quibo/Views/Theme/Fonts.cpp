#include "Views/Theme/Fonts.hpp"

#include "Workspace/AppPaths.hpp"

#include <QFile>
#include <QFontDatabase>
#include <QtGlobal>

#include <filesystem>
#include <vector>

namespace quibo::Theme {
namespace {

struct FontFile {
    const char* name;  // what a report calls it
    const char* fileName;
    const char* installedPath;
};

// The build copies the same files into the resources folder (Sources/Quibo/CMakeLists.txt).
const std::vector<FontFile>& fontFiles() {
    static const std::vector<FontFile> files = {
        {"Inter Regular", "Inter-Regular.otf", "/usr/share/fonts/opentype/inter/Inter-Regular.otf"},
        {"Inter Medium", "Inter-Medium.otf", "/usr/share/fonts/opentype/inter/Inter-Medium.otf"},
        {"Inter Semi Bold", "Inter-SemiBold.otf", "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"},
        {"Material Icons", "MaterialIcons-Regular.ttf",
         "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"},
        {"DejaVu Sans Mono", "DejaVuSansMono.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    };
    return files;
}

// The resources folder's copy first, so an installed program draws with the fonts it shipped.
QStringList candidatePaths(const FontFile& file) {
    QStringList paths;
    if (auto resources = lumeno::AppPaths::resourcesDirectory())
        paths << QString::fromStdString((*resources / "fonts" / file.fileName).string());
    paths << QString::fromUtf8(file.installedPath);
    return paths;
}

FontLoadReport load() {
    FontLoadReport report;
    for (const FontFile& file : fontFiles()) {
        bool added = false;
        for (const QString& path : candidatePaths(file)) {
            if (!QFile::exists(path)) continue;
            if (QFontDatabase::addApplicationFont(path) < 0) continue;
            report.loaded << path;
            added = true;
            break;
        }
        if (!added) {
            report.missing << QString::fromUtf8(file.name);
            qWarning("Quibo: the font %s was not found; the default font is used instead.", file.name);
        }
    }
    return report;
}

}  // namespace

const FontLoadReport& loadFonts() {
    static const FontLoadReport report = load();
    return report;
}

}  // namespace quibo::Theme
