#pragma once

// The question asked before a workspace is removed from Quibo, in a sheet over the panel
// (SheetOverlay, which draws its card and makes Escape its Cancel):
// "Remove shop from Quibo?", what goes with it (its prompt history, notes and saved prompts,
// counted) and that the folder itself stays, over Cancel and Remove. Cancel changes nothing. Return presses the button with the focus, which starts on Cancel, so a stray
// Return removes nothing either.
//
// How the workspace menu uses it:
//     auto* sheet = new RemoveWorkspaceSheet(workspace, contents);
//     connect(sheet, &RemoveWorkspaceSheet::confirmed, this, [this, workspace] { model_.remove(workspace); });

#include "Models/WorkspaceRecords.hpp"

#include <QWidget>

#include <optional>

class QLabel;

namespace quibo {

class RButton;

class RemoveWorkspaceSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 440;

    // `contents` is none when the store could not count them.
    RemoveWorkspaceSheet(const lumeno::Workspace& workspace, std::optional<lumeno::WorkspaceContents> contents,
                         QWidget* parent = nullptr);

    static QString title(const std::string& workspaceName);
    // What goes with the workspace, and what stays.
    static QString message(const std::optional<lumeno::WorkspaceContents>& contents);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    RButton* cancelButton() const { return cancel_; }
    RButton* removeButton() const { return remove_; }

Q_SIGNALS:
    void cancelled();
    void confirmed();

protected:
    bool event(QEvent* event) override;

private:
    QLabel* title_;
    QLabel* message_;
    RButton* cancel_;
    RButton* remove_;
};

}  // namespace quibo
