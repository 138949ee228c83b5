#include "App/PanelController.hpp"

#include "Text/Text.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/VoiceController.hpp"

#include <cmath>

namespace quibo {

QSizeF PanelController::panelSize(const AppModel& model, const Geometry& geometry) {
    double height = expandedSize.height();
    if (model.route() == AppModel::Route::compose) {
        if (model.clarification()) height = 400;
        else if (!lumeno::text::trimWhitespaceAndNewlines(model.input()).empty()) height = 380;
        else height = 300;
    }
    if (geometry.hasNotch) height += geometry.notchHeight;
    return {expandedSize.width(), height};
}

QSizeF PanelController::compactSize(const AppModel& model, const Geometry& geometry) {
    bool busy = model.voice().isBusy();
    if (geometry.hasNotch) {
        double width = std::ceil(((busy ? 150 : 96) + geometry.notchWidth) / 2) * 2;
        return {width, geometry.notchHeight};
    }
    return {busy ? 230.0 : 170.0, 30};
}

}  // namespace quibo
