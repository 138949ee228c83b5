#include "Views/Workspaces/NoteEditor.hpp"

#include "ViewModels/AppModel.hpp"
#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/PlainInput.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quibo {

NoteEditor::NoteEditor(lumeno::Note note, AppModel& model, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), note_(std::move(note)), model_(model), onDelete_(std::move(onDelete)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(headerPadding, 0, headerPadding, 0);
    line->setSpacing(Theme::Space::sm);
    title_ = new QLineEdit(header);
    // Straight on the panel's white, with nothing of its own under it.
    Theme::makePlainInput(title_, Theme::title(), Theme::textMuted, Theme::background);
    Theme::setPlaceholder(title_, QStringLiteral("Title"));
    title_->setAccessibleName(QStringLiteral("Title"));
    title_->setText(QString::fromStdString(note_.title));
    title_->setCursorPosition(0);
    line->addWidget(title_, 1);
    statusLabel_ = Theme::label(QStringLiteral("Saved"), Theme::caption(), Theme::textMuted, header);
    line->addWidget(statusLabel_);
    auto* contextLine = new QHBoxLayout;
    contextLine->setSpacing(switchSpacing);
    contextLine->addWidget(Theme::label(QStringLiteral("AI context"), Theme::caption(), Theme::textSecondary, header));
    context_ = new RToggle(QStringLiteral("Use as AI context"), header, note_.includeInContext);
    contextLine->addWidget(context_);
    line->addLayout(contextLine);
    delete_ = new IconButton("trash", QStringLiteral("Delete note"), header);
    line->addWidget(delete_);
    stack->addWidget(header);

    stack->addWidget(new Hairline(this));

    body_ = new REditor(QStringLiteral("Write in Markdown…"), Theme::body(), bodyInset, this);
    body_->setAccessibleName(QStringLiteral("Note body"));
    body_->setText(QString::fromStdString(note_.body));
    auto* bodyFrame = new QHBoxLayout;
    bodyFrame->setContentsMargins(bodyPadding, 0, bodyPadding, 0);
    bodyFrame->addWidget(body_);
    stack->addLayout(bodyFrame, 1);

    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(autosaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &NoteEditor::store);

    // Connected after the note's values are in place: showing a note stores nothing.
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        note_.title = text.toStdString();
        changed();
    });
    connect(context_, &RToggle::toggled, this, [this](bool on) {
        note_.includeInContext = on;
        changed();
    });
    connect(body_, &REditor::textChanged, this, [this] {
        const std::string text = body_->text().toStdString();
        if (text == note_.body) return;
        note_.body = text;
        changed();
    });
    connect(delete_, &IconButton::clicked, this, &NoteEditor::deleteNote);
}

NoteEditor::~NoteEditor() {
    // Nothing is left here to report "Saved" to; the model outlives the editor.
    if (saveTimer_.isActive()) model_.save(note_);
}

void NoteEditor::changed() {
    if (deleting_) return;
    ++changes_;
    setStatus(Status::saving);
    saveTimer_.start();
}

void NoteEditor::flush() {
    if (!saveTimer_.isActive()) return;
    saveTimer_.stop();
    store();
}

void NoteEditor::store() {
    // The store's worker runs saves and deletes in the order they were asked for, so a later
    // delete of this note always comes after this save.
    // The model shows the store's error in its banner; the status says the change is not kept.
    model_.save(note_).then(this, [this, change = changes_](bool stored) {
        if (change == changes_ && !saveTimer_.isActive()) setStatus(stored ? Status::saved : Status::notSaved);
    });
}

void NoteEditor::setStatus(Status status) {
    status_ = status;
    switch (status) {
    case Status::saving: statusLabel_->setText(QStringLiteral("Saving…")); break;
    case Status::saved: statusLabel_->setText(QStringLiteral("Saved")); break;
    case Status::notSaved: statusLabel_->setText(QStringLiteral("Not saved")); break;
    }
    // A failure is read at a glance, in the strong text colour rather than the muted one.
    Theme::setLabelColor(statusLabel_, status == Status::notSaved ? Theme::text : Theme::textMuted);
}

void NoteEditor::deleteNote() {
    if (deleting_) return;
    deleting_ = true;
    // A change still waiting would store the note again after the delete.
    saveTimer_.stop();
    model_.deleteNote(note_).then(this, [this] {
        if (onDelete_) onDelete_();
    });
}

}  // namespace quibo
