#include "Views/Workspaces/NotesView.hpp"

#include "ViewModels/AppModel.hpp"

namespace quibo {

NotesView::NotesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

}  // namespace quibo
