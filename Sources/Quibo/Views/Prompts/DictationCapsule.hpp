#pragma once

// The dictation status over the composer's editor: the level meter and "Listening…" while
// recording, a busy light and "Transcribing on this computer…" while transcribing, in a
// bordered capsule. It fades in and out with the dictation state over 0.2 s (at once under
// Reduce Motion) and takes no clicks, so the editor under it stays usable.

#include "ViewModels/VoiceController.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace quibo {

class StatusIndicator;
class Waveform;

class DictationCapsule : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 6;
    static constexpr double fade = 0.2;

    explicit DictationCapsule(QWidget* parent = nullptr);

    // Shown only for a recording or a transcription while the panel is expanded.
    static bool shows(const VoiceController::State& state, bool expanded);
    static QString text(const VoiceController::State& state);

    // `animate` false lands the new look at once (the first layout of a page).
    void setState(const VoiceController::State& state, bool expanded, bool animate = true);
    void setLevels(const std::vector<float>& levels);
    // Whether the capsule is on its way in or shown (not fading out or gone).
    bool isPresented() const { return presented_; }
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Waveform* waveform_;
    StatusIndicator* busy_;
    QLabel* label_;
    QGraphicsOpacityEffect* effect_;
    MotionValue<double> opacity_;
    bool presented_ = false;
};

}  // namespace quibo
