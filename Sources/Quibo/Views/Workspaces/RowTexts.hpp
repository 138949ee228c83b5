#pragma once

// The texts the list rows derive from their records, computed when a row is built.
//
// How a row uses them:
//     title->setText(noteRowTitle(note.title));
//     preview->setText(noteRowPreview(note.body));

#include <QString>

#include <string>

namespace quibo {

// The characters of a note preview, as the user perceives them.
inline constexpr int notePreviewLength = 80;

// "Untitled" for an empty title; any other title verbatim, spaces and all.
QString noteRowTitle(const std::string& title);
// "Empty" for an empty body; otherwise its first 80 user-perceived characters with each line
// feed turned into a space, without an ellipsis. Only that beginning of the body is read.
QString noteRowPreview(const std::string& body);
// A history entry's optimized prompt as one paragraph: each line feed becomes a space.
QString historyPreview(const std::string& optimizedPrompt);

}  // namespace quibo
