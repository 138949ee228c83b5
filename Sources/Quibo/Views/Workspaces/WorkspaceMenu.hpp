#pragma once

// The workspace switcher in the panel header.

#include <QWidget>

namespace quibo {

class AppModel;

class WorkspaceMenu : public QWidget {
    Q_OBJECT

public:
    explicit WorkspaceMenu(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

}  // namespace quibo
