#include "Views/Workspaces/RemoveWorkspaceSheet.hpp"

#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/SectionHeader.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <vector>

namespace quibo {

namespace {

QString counted(std::int64_t count, const QString& one, const QString& many) {
    return count == 1 ? QStringLiteral("1 ") + one : QString::number(count) + QLatin1Char(' ') + many;
}

// "a", "a and b", "a, b and c".
QString joined(const std::vector<QString>& parts) {
    QString text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        text += parts[i];
    }
    return text;
}

bool isReturn(QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

QString RemoveWorkspaceSheet::title(const std::string& workspaceName) {
    return QStringLiteral("Remove %1 from Quibo?").arg(QString::fromStdString(workspaceName));
}

QString RemoveWorkspaceSheet::message(const std::optional<lumeno::WorkspaceContents>& contents) {
    const QString folderStays = QStringLiteral("The folder itself is not touched.");
    const QString undoable = QStringLiteral(" from Quibo, and cannot be undone. ");
    if (!contents)
        return QStringLiteral("This also deletes its prompt history, notes and saved prompts") + undoable + folderStays;
    std::vector<QString> parts;
    if (contents->plans > 0)
        parts.push_back(QStringLiteral("its prompt history (%1)")
                            .arg(counted(contents->plans, QStringLiteral("entry"), QStringLiteral("entries"))));
    if (contents->notes > 0) parts.push_back(counted(contents->notes, QStringLiteral("note"), QStringLiteral("notes")));
    if (contents->savedPrompts > 0)
        parts.push_back(counted(contents->savedPrompts, QStringLiteral("saved prompt"), QStringLiteral("saved prompts")));
    if (parts.empty()) return QStringLiteral("It holds no prompt history, notes or saved prompts. ") + folderStays;
    if (contents->plans == 0) parts.front() = QStringLiteral("its ") + parts.front();
    return QStringLiteral("This also deletes ") + joined(parts) + undoable + folderStays;
}

RemoveWorkspaceSheet::RemoveWorkspaceSheet(const lumeno::Workspace& workspace,
                                           std::optional<lumeno::WorkspaceContents> contents, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(Theme::Space::lg, Theme::Space::lg, Theme::Space::lg, Theme::Space::lg);
    stack->setSpacing(Theme::Space::md);

    auto* header = new SectionHeader(title(workspace.name), std::nullopt, this);
    title_ = header->titleLabel();
    stack->addWidget(header);
    message_ = Theme::label(message(contents), Theme::body(), Theme::textSecondary, this, Theme::Wrap::lines);
    stack->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new RButton(tr("Cancel"), {}, ButtonKind::secondary, this);
    remove_ = new RButton(tr("Remove"), {}, ButtonKind::primary, this);
    buttons->addWidget(cancel_);
    buttons->addWidget(remove_);
    stack->addLayout(buttons);

    connect(cancel_, &RButton::clicked, this, &RemoveWorkspaceSheet::cancelled);
    connect(remove_, &RButton::clicked, this, &RemoveWorkspaceSheet::confirmed);
    setFocusProxy(cancel_);
}

// Return presses the button that has the focus, as in any question the desktop asks.
bool RemoveWorkspaceSheet::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isReturn(event)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isReturn(event)) {
        if (cancel_->hasFocus()) cancel_->click();
        else if (remove_->hasFocus()) remove_->click();
        return true;
    }
    return QWidget::event(event);
}

}  // namespace quibo
