#pragma once

// The Model page of the settings window: the main and the fast on-device model with their
// state and the buttons that download, load, cancel, unload and remove them, and the prompt
// preferences (asking for missing information, completion notifications, fix-loop attempts).
//
// The model rows keep no state of their own: they are drawn from the managers' state and the
// disk at every change of either manager, so a warm-up or a generation started from the panel
// shows here as it runs. The preferences are read when the page is made (each time its tab is
// shown) and written at each change.

#include "Views/Settings/ModelRowLook.hpp"

#include <QLabel>
#include <QSpinBox>
#include <QWidget>

#include <optional>

namespace quibo {

class AppModel;
class LocalModelManager;
class ModelRowView;
class ProgressDisplay;
class RButton;
class RToggle;
class StatusIndicator;
class SettingsRow;
class SettingsSection;

class ModelSettings : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumIterations = 1;
    static constexpr int maximumIterations = 10;
    static constexpr const char* notificationsDetail =
        "Opt in to an alert on this computer; the first enable asks for notification permission.";
    static constexpr const char* notificationsBlocked = "Notifications are blocked. Allow them in your desktop's settings.";
    static constexpr const char* notificationsUnavailable =
        "No notification service answered. Start your desktop's notification service, then turn this on again.";

    explicit ModelSettings(AppModel& model, QWidget* parent = nullptr);

    // The look each row shows now, read anew from its manager and the disk.
    ModelRowLook mainLook() const;
    ModelRowLook fastLook() const;

    ModelRowView* mainRow() const { return mainRow_; }
    ModelRowView* fastRow() const { return fastRow_; }
    SettingsSection* mainSection() const { return mainSection_; }
    QLabel* managementErrorLabel() const { return managementError_; }
    RToggle* askToggle() const { return ask_; }
    RToggle* notificationsToggle() const { return notifications_; }
    SettingsRow* notificationsRow() const { return notificationsRow_; }
    QSpinBox* iterationsStepper() const { return iterations_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void perform(LocalModelManager& manager, ModelAction action);
    void setManagementError(std::optional<QString> error);
    void changeNotifications(bool enabled);

    AppModel& model_;
    SettingsSection* mainSection_;
    ModelRowView* mainRow_;
    ModelRowView* fastRow_;
    QLabel* managementError_;
    RToggle* ask_;
    RToggle* notifications_;
    SettingsRow* notificationsRow_;
    QSpinBox* iterations_;
};

// One model's row in its card: the titled row with detail and status, the buttons under it and
// the failure text. Shows whatever look it is given.
class ModelRowView : public QObject {
    Q_OBJECT

public:
    ModelRowView(const QString& title, bool divider, SettingsSection* section);

    void show(const ModelRowLook& look);
    const ModelRowLook& look() const { return look_; }

    SettingsRow* row() const { return row_; }
    // The visible buttons, left to right.
    std::vector<RButton*> buttons() const;
    QLabel* failureLabel() const { return failure_; }

Q_SIGNALS:
    void actionTriggered(ModelAction action);

private:
    ModelRowLook look_;
    SettingsRow* row_;
    ProgressDisplay* progress_;
    StatusIndicator* status_;
    std::vector<RButton*> slots_;
    QLabel* failure_;
};

}  // namespace quibo
