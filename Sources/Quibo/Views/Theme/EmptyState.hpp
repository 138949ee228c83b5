#pragma once

// The placeholder of an empty area (no prompt yet, no notes, nothing found): a muted symbol, the
// title, an optional centred explanation that wraps, and a secondary button only when both an
// action title and an action are given. The block is at most 280 wide, padded by 24, and
// centred in all the space it is given.
//
// How a screen uses it:
//     auto* empty = new EmptyState("text.append", tr("No prompt yet"), tr("Write a request and choose Optimize."),
//                                  tr("Open editor"), [model] { model->setRoute(Route::compose); }, this);

#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quibo {

class RButton;

class EmptyState : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 280;
    static constexpr double symbolSize = 18;
    static constexpr int actionGap = 4;  // extra space above the button

    EmptyState(std::string symbol, const QString& title, std::optional<QString> detail = std::nullopt,
               std::optional<QString> actionTitle = std::nullopt, std::function<void()> action = {},
               QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }  // null without a detail
    RButton* actionButton() const { return button_; }  // null unless both action title and action

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
    RButton* button_ = nullptr;
};

}  // namespace quibo
