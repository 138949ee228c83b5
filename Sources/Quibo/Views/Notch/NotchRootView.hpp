#pragma once

// The panel screens' root: the surface the panel window hosts as its whole content. It draws
// the pill or the expanded panel centred against the window's top edge and leaves the rest of
// the window transparent; the window sizes itself through PanelController.

#include "App/PanelController.hpp"

#include <QWidget>

#include <functional>

namespace quibo {

class AppModel;

class NotchRootView : public QWidget {
    Q_OBJECT

public:
    NotchRootView(AppModel& model, std::function<PanelController::Geometry()> geometry,
                  QWidget* parent = nullptr);

private:
    AppModel& model_;
    std::function<PanelController::Geometry()> geometry_;
};

}  // namespace quibo
