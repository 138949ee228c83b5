#pragma once

// The settings card: rows stacked without gaps on a surface-grey card with continuous corners
// of radius 10 and a hairline outline. The card adds no padding (its rows bring their own) and
// does not clip them.
//
// How a settings page uses it:
//     auto* group = new SettingsGroup(this);
//     group->addRow(new SettingsRow(tr("Main model"), tr("Qwen3 4B"), true, status, group));
//     group->addRow(new SettingsRow(tr("Fast model"), std::nullopt, false, other, group));

#include <QVBoxLayout>
#include <QWidget>

namespace quibo {

class SettingsGroup : public QWidget {
    Q_OBJECT

public:
    explicit SettingsGroup(QWidget* parent = nullptr);

    // Adds any view as the next row; the card takes ownership.
    void addRow(QWidget* row);
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

}  // namespace quibo
