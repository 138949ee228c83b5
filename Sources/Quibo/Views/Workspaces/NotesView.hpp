#pragma once

// The notes page of the current workspace and its note editor.

#include <QWidget>

namespace quibo {

class AppModel;

class NotesView : public QWidget {
    Q_OBJECT

public:
    explicit NotesView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

}  // namespace quibo
