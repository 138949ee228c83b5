#include "Views/Notch/NotchRootView.hpp"

#include "ViewModels/AppModel.hpp"

#include <utility>

namespace quibo {

NotchRootView::NotchRootView(AppModel& model, std::function<PanelController::Geometry()> geometry,
                             QWidget* parent)
    : QWidget(parent), model_(model), geometry_(std::move(geometry)) {}

}  // namespace quibo
