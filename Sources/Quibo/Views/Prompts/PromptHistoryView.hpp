#pragma once

// The prompt history page: every stored plan, newest first, with a search.

#include <QWidget>

namespace quibo {

class AppModel;

class PromptHistoryView : public QWidget {
    Q_OBJECT

public:
    explicit PromptHistoryView(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

}  // namespace quibo
