#include "Views/Prompts/PromptHistoryView.hpp"

#include "ViewModels/AppModel.hpp"

namespace quibo {

PromptHistoryView::PromptHistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

}  // namespace quibo
