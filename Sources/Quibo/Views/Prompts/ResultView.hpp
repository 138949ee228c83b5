#pragma once

// The result page: the composed prompt, its actions and the plan's details.

#include <QWidget>

namespace quibo {

class AppModel;

class ResultView : public QWidget {
    Q_OBJECT

public:
    explicit ResultView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

}  // namespace quibo
