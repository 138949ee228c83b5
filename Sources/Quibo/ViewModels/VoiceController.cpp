#include "ViewModels/VoiceController.hpp"

#include <QFuture>

namespace quibo {

// Recording and transcription are not wired yet: the controller stays idle.
VoiceController::VoiceController(QObject* parent) : QObject(parent) {}
VoiceController::~VoiceController() = default;

void VoiceController::start() {}
void VoiceController::stop() {}

void VoiceController::toggle() {
    if (state_.kind == State::Kind::recording) stop();
    else start();
}

void VoiceController::clearError() {
    if (state_.kind != State::Kind::failed) return;
    state_ = State::idle();
    Q_EMIT stateChanged();
}

QFuture<void> VoiceController::download(SpeechModel) { return QtFuture::makeReadyFuture(); }

}  // namespace quibo
