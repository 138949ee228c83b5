#include "Views/Workspaces/FolderChooser.hpp"

#include <QFileDialog>

namespace quibo {

std::optional<std::filesystem::path> chooseProjectFolder(QWidget* parent) {
    QFileDialog dialog(parent, QObject::tr("Choose a project folder. Quibo reads it but never changes it."));
    dialog.setObjectName(QStringLiteral("projectFolderChooser"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Add Workspace"));
    // The panel it is opened from stays on top of every window; a plain dialog would open
    // half hidden behind it.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace quibo
