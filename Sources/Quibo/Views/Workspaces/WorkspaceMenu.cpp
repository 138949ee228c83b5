#include "Views/Workspaces/WorkspaceMenu.hpp"

#include "App/AppActions.hpp"
#include "ViewModels/AppModel.hpp"
#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/AnchoredPopover.hpp"
#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HoverTracking.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/SheetOverlay.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/RemoveWorkspaceSheet.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QShortcut>

namespace quibo {

namespace {

// Menu titles show names verbatim: an "&" would otherwise mark a mnemonic.
QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString name(const lumeno::Workspace& workspace) { return QString::fromStdString(workspace.name); }

QString rgb(const QColor& color) { return color.name(QColor::HexRgb); }

}  // namespace

WorkspaceMenu::WorkspaceMenu(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      menu_(new QMenu(this)),
      popover_(new AnchoredPopover(this, AnchoredPopover::Edge::top, this)),
      foreground_(this, foreground(false)),
      fill_(this, fill(false)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(tr("Switch workspace"));
    setAccessibleDescription(tr("Switch workspace"));
    Theme::setAccessibleRole(this, QAccessible::ButtonMenu);
    // Its own menu takes the pointer and may leave it anywhere: Enter and Leave alone would
    // leave the fill on.
    new HoverTracking(this, [this](bool hovering) { setHovering(hovering); });

    // The menu in the panel's light look.
    menu_->setWindowFlags(menu_->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    menu_->setAttribute(Qt::WA_TranslucentBackground);
    menu_->setFont(Theme::button());
    menu_->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px; }"
                                        "QMenu::item { color: %3; padding: 4px 14px 4px 6px; border-radius: 4px; }"
                                        "QMenu::item:selected { background: %4; }"
                                        "QMenu::icon { padding-left: 6px; }"
                                        "QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }")
                             .arg(rgb(Theme::background), rgb(Theme::border), rgb(Theme::text), rgb(Theme::hover)));

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(renamePadding, renamePadding, renamePadding, renamePadding);
    nameField_ = new RTextField(tr("Name"), content);
    nameField_->setFixedWidth(renameFieldWidth);
    renameButton_ = new RButton(tr("Rename"), {}, ButtonKind::primary, content);
    row->addWidget(nameField_, 0, Qt::AlignVCenter);
    row->addWidget(renameButton_, 0, Qt::AlignVCenter);
    popover_->setContent(content);
    connect(nameField_, &RTextField::submitted, this, &WorkspaceMenu::commitRenaming);
    connect(renameButton_, &QAbstractButton::clicked, this, &WorkspaceMenu::commitRenaming);
    // "Rename" is the default action: Return commits wherever the focus is in the popover.
    auto* submit = new QShortcut(popover_);
    submit->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    submit->setContext(Qt::WidgetWithChildrenShortcut);
    connect(submit, &QShortcut::activated, this, &WorkspaceMenu::commitRenaming);
    // Closed without committing (a click outside, Escape): no name changes.
    connect(popover_, &AnchoredPopover::dismissed, this, [this] { renaming_.reset(); });

    connect(&model_, &AppModel::workspacesChanged, this, &WorkspaceMenu::scheduleRebuild);
    connect(&model_, &AppModel::currentChanged, this, &WorkspaceMenu::scheduleRebuild);
    rebuild();
}

QString WorkspaceMenu::labelText() const {
    return model_.current() ? name(*model_.current()) : tr("Select workspace");
}

QColor WorkspaceMenu::foreground(bool hovering) { return hovering ? Theme::text : Theme::textSecondary; }
QColor WorkspaceMenu::fill(bool hovering) { return hovering ? Theme::hover : Theme::clear; }

QString WorkspaceMenu::newName() const { return nameField_->text(); }

// A change can come from inside an item's own action (a selection sets the current workspace at
// once), and clearing the menu there would delete the item while it is being triggered.
void WorkspaceMenu::scheduleRebuild() {
    // The label follows the current workspace at once; a long name widens the button.
    setAccessibleName(labelText());
    updateGeometry();
    update();
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(this, &WorkspaceMenu::rebuild, Qt::QueuedConnection);
}

void WorkspaceMenu::rebuild() {
    rebuildPending_ = false;
    menu_->clear();
    const auto& current = model_.current();
    for (const lumeno::Workspace& workspace : model_.workspaces()) {
        QAction* item = menu_->addAction(menuText(name(workspace)));
        if (current && current->id == workspace.id) item->setIcon(Theme::symbolIcon("checkmark", 14, Theme::text));
        // Choosing the current workspace again selects it again (and analyses it anew).
        connect(item, &QAction::triggered, this, [this, workspace] { model_.select(workspace, true); });
    }
    if (!model_.workspaces().empty()) menu_->addSeparator();
    QAction* add = menu_->addAction(tr("Add Workspace…"));
    connect(add, &QAction::triggered, this, [this] {
        if (auto folder = AppActions::chooseFolder()) model_.addWorkspace(*folder);
    });
    if (current) {
        const lumeno::Workspace workspace = *current;
        QAction* analyze = menu_->addAction(menuText(tr("Re-analyze %1").arg(name(workspace))));
        connect(analyze, &QAction::triggered, this, [this] { model_.analyze(); });
        QAction* rename = menu_->addAction(menuText(tr("Rename %1…").arg(name(workspace))));
        connect(rename, &QAction::triggered, this, [this, workspace] { startRenaming(workspace); });
        menu_->addSeparator();
        QAction* remove = menu_->addAction(menuText(tr("Remove %1 from Quibo").arg(name(workspace))));
        remove->setProperty("destructive", true);
        connect(remove, &QAction::triggered, this, [this, workspace] { confirmRemoval(workspace); });
    }
    setAccessibleName(labelText());
    updateGeometry();
    update();
}

void WorkspaceMenu::openMenu() {
    rebuild();
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void WorkspaceMenu::startRenaming(const lumeno::Workspace& workspace) {
    nameField_->setText(name(workspace));
    renaming_ = workspace;
    popover_->present();
    // Presenting may have dismissed an open popover for another workspace.
    renaming_ = workspace;
    // As a popover's window does when it opens, the field takes the keys: typing renames.
    nameField_->lineEdit()->setFocus(Qt::PopupFocusReason);
}

void WorkspaceMenu::commitRenaming() {
    if (renaming_) commit(*renaming_);
}

void WorkspaceMenu::commit(const lumeno::Workspace& workspace) {
    model_.rename(workspace, newName().toStdString());
    renaming_.reset();
    popover_->dismiss();
}

void WorkspaceMenu::confirmRemoval(const lumeno::Workspace& workspace) {
    if (removal_ || countingRemoval_) return;
    countingRemoval_ = true;
    model_.contents(workspace).then(this, [this, workspace](std::optional<lumeno::WorkspaceContents> contents) {
        countingRemoval_ = false;
        auto* sheet = new RemoveWorkspaceSheet(workspace, contents);
        removal_ = new SheetOverlay(sheet, this, [this] { closeRemoval(); });
        connect(sheet, &RemoveWorkspaceSheet::cancelled, this, &WorkspaceMenu::closeRemoval);
        connect(sheet, &RemoveWorkspaceSheet::confirmed, this, [this, workspace] {
            closeRemoval();
            model_.remove(workspace);
        });
        removal_->show();
        sheet->setFocus(Qt::OtherFocusReason);
    });
}

void WorkspaceMenu::closeRemoval() {
    if (removal_) removal_->dismiss();
    removal_ = nullptr;
}

RemoveWorkspaceSheet* WorkspaceMenu::removalSheet() const {
    return removal_ ? static_cast<RemoveWorkspaceSheet*>(removal_->sheet()) : nullptr;
}

QSize WorkspaceMenu::sizeHint() const {
    const QFontMetrics text(Theme::body());
    const QFontMetrics chevron(Theme::symbolFont(chevronSize));
    const int width = horizontalPadding + text.horizontalAdvance(labelText()) + labelSpacing +
                      chevron.horizontalAdvance(Theme::symbol("chevron.up.chevron.down")) + horizontalPadding;
    return {width, labelHeight};
}

void WorkspaceMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), fill_.value());
    const QFontMetrics metrics(Theme::body());
    const QString text = labelText();
    const int textWidth = metrics.horizontalAdvance(text);
    painter.setPen(foreground_.value());
    painter.setFont(Theme::body());
    painter.drawText(QRect(horizontalPadding, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    const double chevronLeft = horizontalPadding + textWidth + labelSpacing;
    Theme::drawSymbol(painter, QRectF(chevronLeft, 0, width() - horizontalPadding - chevronLeft, height()),
                      "chevron.up.chevron.down", chevronSize, foreground_.value());
}

void WorkspaceMenu::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    foreground_.show(foreground(hovering), true);
    fill_.show(fill(hovering), true);
}


void WorkspaceMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) openMenu();
    else QWidget::mousePressEvent(event);
}

void WorkspaceMenu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down: openMenu(); return;
    default: QWidget::keyPressEvent(event);
    }
}

}  // namespace quibo
