#include "Views/Workspaces/WorkspaceMenu.hpp"

#include "ViewModels/AppModel.hpp"

namespace quibo {

WorkspaceMenu::WorkspaceMenu(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

}  // namespace quibo
