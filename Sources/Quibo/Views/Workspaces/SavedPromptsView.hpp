#pragma once

// The saved prompts page of the current workspace and its editor.

#include <QWidget>

namespace quibo {

class AppModel;

class SavedPromptsView : public QWidget {
    Q_OBJECT

public:
    explicit SavedPromptsView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

}  // namespace quibo
