#pragma once

// The panel's one message line, under the header: the kind's icon, the message verbatim
// (wrapping onto as many lines as it needs, selectable for copying) and a dismiss button. It
// shows one banner value and decides nothing about when banners come or go.

#include "ViewModels/AppModel.hpp"

#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;

namespace quibo {

class IconButton;

class BannerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 8;
    static constexpr double iconSize = 12;
    // The dismiss button is an icon button drawn at this scale in a slot of `dismissSlot`.
    static constexpr double dismissScale = 0.8;
    static constexpr int dismissSlot = 22;

    BannerView(AppModel::Banner banner, std::function<void()> dismiss, QWidget* parent = nullptr);

    const AppModel::Banner& banner() const { return banner_; }

    static std::string_view symbolOf(AppModel::Banner::Kind kind);
    static QColor iconColorOf(AppModel::Banner::Kind kind);

    QLabel* message() const { return message_; }
    IconButton* dismissButton() const { return dismissButton_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel::Banner banner_;
    QLabel* message_;
    IconButton* dismissButton_;
};

}  // namespace quibo
