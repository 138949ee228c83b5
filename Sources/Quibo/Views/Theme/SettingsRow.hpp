#pragma once

// One row of a settings card: the title (body text) with an optional wrapping caption under it
// on the left, the trailing view (a switch, a status, a field, a menu, buttons) pushed to the
// right edge, 14 points of padding left and right and 11 above and below; with `divider`, a
// hairline across the whole card closes the row.
//
// How a settings page uses it:
//     auto* toggle = new RToggle(tr("Ask for missing information"));
//     group->addRow(new SettingsRow(tr("Ask for missing information"),
//                                   tr("Up to three questions before optimizing."), true, toggle, group));

#include <QLabel>
#include <QWidget>

#include <optional>

namespace quibo {

class SettingsRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 11;
    static constexpr int textSpacing = 2;

    // The row takes ownership of `trailing`.
    SettingsRow(const QString& title, std::optional<QString> detail, bool divider, QWidget* trailing,
                QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }  // null without a detail
    QWidget* trailing() const { return trailing_; }
    QWidget* divider() const { return divider_; }  // null without a divider

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
    QWidget* trailing_;
    QWidget* divider_ = nullptr;
};

}  // namespace quibo
