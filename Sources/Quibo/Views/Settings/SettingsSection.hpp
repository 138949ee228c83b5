#pragma once

// The titled card every settings page is built from: a section heading, the card with the
// page's rows, and an optional muted footnote under it that wraps to its full height.
//
// How a settings page uses it:
//     auto* section = new SettingsSection(tr("Prompts"), tr("Quibo asks for missing task details…"), this);
//     section->group()->addRow(new SettingsRow(…));

#include "Views/Theme/SettingsGroup.hpp"

#include <QLabel>
#include <QWidget>

#include <optional>

namespace quibo {

class SettingsSection : public QWidget {
    Q_OBJECT

public:
    SettingsSection(const QString& title, std::optional<QString> footnote, QWidget* parent = nullptr);

    SettingsGroup* group() const { return group_; }
    QLabel* footnoteLabel() const { return footnote_; }  // null without a footnote
    // The footnote of a page whose text follows a state (the Model page's bundled model).
    void setFootnote(const QString& footnote);

private:
    SettingsGroup* group_;
    QLabel* footnote_ = nullptr;
};

}  // namespace quibo
