#pragma once

// The workspace switcher in the panel header: the current workspace's name (or "Select
// workspace") with an up-down chevron, as a text-like pull-down button. Its menu lists the
// workspaces to switch to, adds a project folder as a workspace, and analyses, renames (in a
// small popover under the button) or removes the current one, after asking in a sheet over
// the panel what goes with it. It owns no workspace data: it shows the model's list and current
// workspace and starts the model's operations, which report their outcome through the model's
// banner.
//
// How the header uses it:
//     header->addWidget(new WorkspaceMenu(model, this));

#include "Models/WorkspaceRecords.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

class QMenu;

namespace quibo {

class AnchoredPopover;
class AppModel;
class RButton;
class RTextField;
class RemoveWorkspaceSheet;
class SheetOverlay;

class WorkspaceMenu : public QWidget {
    Q_OBJECT

public:
    static constexpr int labelHeight = 26;
    static constexpr int horizontalPadding = 8;
    static constexpr int labelSpacing = 5;
    static constexpr double chevronSize = 8;
    static constexpr int renameFieldWidth = 200;
    static constexpr int renamePadding = 12;

    explicit WorkspaceMenu(AppModel& model, QWidget* parent = nullptr);

    // The name shown on the button.
    QString labelText() const;
    // Black and a grey fill under the pointer; secondary grey and no fill otherwise.
    static QColor foreground(bool hovering);
    static QColor fill(bool hovering);
    bool hovering() const { return hovering_; }

    // The menu as it opens now: rebuilt from the model whenever the workspaces or the current
    // one change.
    QMenu* menu() const { return menu_; }
    void openMenu();

    // The rename popover: open while `renaming` holds the workspace it renames.
    const std::optional<lumeno::Workspace>& renaming() const { return renaming_; }
    QString newName() const;
    AnchoredPopover* renamePopover() const { return popover_; }
    RTextField* renameField() const { return nameField_; }
    RButton* renameButton() const { return renameButton_; }
    // Renames `workspace` to the typed name (the model trims it and ignores a blank one) and
    // closes the popover without waiting.
    void commit(const lumeno::Workspace& workspace);

    // The remove item's action: counts what goes with `workspace`, then asks in a sheet; only
    // its Remove removes.
    void confirmRemoval(const lumeno::Workspace& workspace);
    // The open question, or null.
    RemoveWorkspaceSheet* removalSheet() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void startRenaming(const lumeno::Workspace& workspace);
    void commitRenaming();
    void setHovering(bool hovering);
    void closeRemoval();

    AppModel& model_;
    std::optional<lumeno::Workspace> renaming_;
    bool hovering_ = false;
    bool rebuildPending_ = false;
    QMenu* menu_;
    AnchoredPopover* popover_;
    RTextField* nameField_;
    RButton* renameButton_;
    QPointer<SheetOverlay> removal_;
    // A removal is being counted: a second choice of the item waits for that question.
    bool countingRemoval_ = false;
    MotionValue<QColor> foreground_;
    MotionValue<QColor> fill_;
};

}  // namespace quibo
