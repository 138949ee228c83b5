#include "Views/Prompts/ComposerView.hpp"

#include "ViewModels/AppModel.hpp"

namespace quibo {

ComposerView::ComposerView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

}  // namespace quibo
