// The project folder chooser, answered as a user would: a folder chosen, or the dialog cancelled.

#include "Views/Workspaces/FolderChooser.hpp"

#include "TemporaryFolder.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quibo;

namespace {

// Answers the chooser once it is open.
void whenOpen(std::function<void(QFileDialog&)> answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(*dialog);
                return;
            }
    });
    poll->start(10);
}

}  // namespace

TEST(FolderChooser, AChosenFolderOrNoneWhenCancelled) {
    TemporaryFolder folder;
    const auto project = folder / "shop";
    std::filesystem::create_directories(project);

    QFileDialog* seen = nullptr;
    whenOpen([&](QFileDialog& dialog) {
        seen = &dialog;
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Add Workspace");
        EXPECT_EQ(dialog.windowTitle(), "Choose a project folder. Quibo reads it but never changes it.");
        dialog.setDirectory(QString::fromStdString(folder.path().string()));
        dialog.selectFile(QString::fromStdString(project.string()));
        static_cast<QDialog&>(dialog).accept();  // the dialog's own accept, as its button runs it
    });
    const auto chosen = chooseProjectFolder();
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::filesystem::weakly_canonical(*chosen), std::filesystem::weakly_canonical(project));

    whenOpen([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(chooseProjectFolder(), std::nullopt);
}
