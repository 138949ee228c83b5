#include "Views/Settings/ShortcutRecorder.hpp"

#include "App/ShortcutEvent.hpp"

#include <QApplication>
#include <QKeyEvent>

namespace quibo {

ShortcutRecorder::ShortcutRecorder(Shortcut shortcut, QWidget* parent)
    : RButton(QString(), std::string(), ButtonKind::secondary, parent), shortcut_(shortcut) {
    setMinimumWidth(minimumWidth);
    connect(this, &RButton::clicked, this, [this] {
        if (recording_) stop();
        else start();
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() { stop(); }

void ShortcutRecorder::setShortcut(const Shortcut& shortcut) {
    shortcut_ = shortcut;
    refresh();
}

void ShortcutRecorder::setBoundLabel(std::optional<QString> label) {
    boundLabel_ = std::move(label);
    refresh();
}

void ShortcutRecorder::start() {
    if (recording_) return;
    recording_ = true;
    qApp->installEventFilter(this);
    refresh();
    Q_EMIT recordingChanged(true);
}

void ShortcutRecorder::stop() {
    if (!recording_) return;
    recording_ = false;
    qApp->removeEventFilter(this);
    refresh();
    Q_EMIT recordingChanged(false);
}

void ShortcutRecorder::refresh() {
    setTitle(recording_ ? tr("Press keys…") : boundLabel_.value_or(QString::fromStdString(shortcut_.display())));
    setToolTip(recording_ ? tr("Press Escape to cancel") : tr("Click to record a new shortcut"));
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted here, the chord is no menu shortcut and comes back as a key press.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Escape) {
            stop();
        } else if (auto chord = shortcutFromKeyEvent(key)) {
            if (auto reason = check_ ? check_(*chord) : std::nullopt) {
                Q_EMIT chordRefused(*reason);
                return true;
            }
            // Stored before recording ends, so that the global chords come back as recorded.
            shortcut_ = *chord;
            Q_EMIT shortcutRecorded(*chord);
            stop();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    stop();
    RButton::hideEvent(event);
}

}  // namespace quibo
