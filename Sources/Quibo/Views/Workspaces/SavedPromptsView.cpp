#include "Views/Workspaces/SavedPromptsView.hpp"

#include "ViewModels/AppModel.hpp"

namespace quibo {

SavedPromptsView::SavedPromptsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

}  // namespace quibo
