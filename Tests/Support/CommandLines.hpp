#pragma once

// The stand-in services' way of being driven by their test: one command a line on standard
// input, split into words; the program quits when its input closes.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace quibo::testing {

// Calls `command` with the words of each line that arrives; keep the notifier while it runs.
inline std::unique_ptr<QSocketNotifier> readCommandLines(std::function<void(const QStringList& words)> command) {
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input.get(), &QSocketNotifier::activated, [notifier = input.get(), pending, command] {
        // Read unbuffered: several commands may arrive in one read.
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending->append(buffer, static_cast<std::size_t>(count));
        for (auto end = pending->find('\n'); end != std::string::npos; end = pending->find('\n')) {
            const QString line = QString::fromStdString(pending->substr(0, end));
            pending->erase(0, end + 1);
            command(line.split(' ', Qt::SkipEmptyParts));
        }
    });
    return input;
}

}  // namespace quibo::testing
