#include "Views/Prompts/ResultView.hpp"

#include "ViewModels/AppModel.hpp"

namespace quibo {

ResultView::ResultView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

}  // namespace quibo
