#pragma once

// The heading of a block: the title in the heading style and, only when given, an explanatory
// line under it in muted caption text that wraps. Read out as a heading.
//
// How a screen uses it:
//     layout->addWidget(new SectionHeader(tr("Models"), tr("Run entirely on this computer."), this));

#include <QLabel>
#include <QWidget>

#include <optional>

namespace quibo {

class SectionHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 2;

    SectionHeader(const QString& title, std::optional<QString> detail = std::nullopt, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }  // null without a detail

private:
    QLabel* title_;
    QLabel* detail_ = nullptr;
};

}  // namespace quibo
