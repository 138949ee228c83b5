#include "Views/Workspaces/RowTexts.hpp"

#include <QTextBoundaryFinder>

namespace quibo {

QString noteRowTitle(const std::string& title) {
    return title.empty() ? QStringLiteral("Untitled") : QString::fromStdString(title);
}

QString noteRowPreview(const std::string& body) {
    if (body.empty()) return QStringLiteral("Empty");
    // A user-perceived character is at most a few dozen bytes in practice; far more than 80 of
    // them never need reading. The cut lands on a cluster boundary of what was read.
    constexpr std::size_t readBytes = notePreviewLength * 64;
    const QString start = QString::fromUtf8(body.data(), qsizetype(std::min(body.size(), readBytes)));
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, start);
    qsizetype end = 0;
    for (int count = 0; count < notePreviewLength; ++count) {
        const qsizetype next = clusters.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    QString preview = start.left(end);
    preview.replace(u'\n', u' ');
    return preview;
}

QString historyPreview(const std::string& optimizedPrompt) {
    QString preview = QString::fromStdString(optimizedPrompt);
    preview.replace(u'\n', u' ');
    return preview;
}

}  // namespace quibo
