#pragma once

// Asks a program whether it is Node.js 20 or newer, the way a person would: runs it with
// `--version` and reads its answer ("v20.11.1"). A path that names some other program (`/bin/ls`)
// is otherwise only found out when the helper it was to run ends without a word; asked here, it
// gives its own name. Used by the Workspace settings' check and when a helper's start fails.

#include <chrono>
#include <optional>
#include <string>

namespace lumeno::NodeRuntime {

// Runs `path --version` without a shell and with no input, waits for it at most `timeout` (then
// kills it), and returns the first line it printed on its output or error output, trimmed and
// shortened for a sentence; empty when it printed nothing or could not be started.
std::string ask(const std::string& path, std::chrono::duration<double> timeout);

// The major version of a Node.js answer ("v20.11.1" gives 20); none for any other text.
std::optional<int> majorVersion(const std::string& answer);

// The runtime's version when `path` answers as Node.js 20 or newer; throws HelperError
// `notNode` (with the path and what it answered) or `nodeTooOld` (with its version) otherwise.
std::string verify(const std::string& path, std::chrono::duration<double> timeout = std::chrono::seconds(5));

}  // namespace lumeno::NodeRuntime
