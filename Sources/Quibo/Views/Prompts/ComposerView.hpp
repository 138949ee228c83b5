#pragma once

// The composer page: the request editor, its clarification questions and the mode picker.

#include <QWidget>

namespace quibo {

class AppModel;

class ComposerView : public QWidget {
    Q_OBJECT

public:
    explicit ComposerView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

}  // namespace quibo
