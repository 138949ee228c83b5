#pragma once

// The clarification questions that take the composer's place while the model waits for
// answers: the request, one optional answer field per open question, and Back, "Skip and
// generate" and Continue. The answers live in the model: every keystroke writes the field's
// whole text under its question's id, and the fields show what the model holds.
//
// Ctrl+Return runs Continue; Escape (Back) is the composer's, which closes the questions
// whichever of its parts has the focus.

#include "ViewModels/AppModel.hpp"

#include <QWidget>

#include <vector>

class QLabel;

namespace quibo {

class FocusState;
class LineLimitedText;
class RButton;
class RTextField;

class ClarificationView : public QWidget {
    Q_OBJECT

public:
    // `focusedAnswer` is the composer's: the id of the question whose field has the focus.
    ClarificationView(AppModel& model, FocusState& focusedAnswer, QWidget* parent = nullptr);

    // "1 question", "2 questions".
    static QString questionCount(std::size_t count);

    // Moves the focus to the first question's field (none without questions), as the panel does
    // when it comes on screen.
    void focusFirstAnswer();
    // The questions are closing: the fields let go of the shared focus state, which the next
    // questions (often with the same ids) take over while these wait to be deleted.
    void releaseFocus();

    const std::vector<RTextField*>& answerFields() const { return fields_; }
    RButton* backButton() const { return back_; }
    RButton* skipButton() const { return skip_; }
    RButton* continueButton() const { return continue_; }
    QString countText() const;
    LineLimitedText* requestLabel() const { return request_; }

private:
    // Shows the pending questions: rebuilds the fields when the questions changed, else only
    // brings their texts in line with the model's answers.
    void sync();
    void rebuildFields(const AppModel::ClarificationState& state);

    AppModel& model_;
    FocusState& focusedAnswer_;
    QLabel* count_;
    LineLimitedText* request_;
    QWidget* questions_;
    std::vector<RTextField*> fields_;
    std::vector<std::string> gapIDs_;
    RButton* back_;
    RButton* skip_;
    RButton* continue_;
};

}  // namespace quibo
