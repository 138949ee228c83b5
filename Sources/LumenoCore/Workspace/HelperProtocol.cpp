/*
 * Builds the sentences and payloads of HelperError and converts the protocol's records to and from
 * JSON. Every factory goes through the one private constructor, which composes the description
 * once, so what() only hands out a stored string. A request leaves as an Envelope through
 * requestLine(); a reply comes back through the header's decode(), which uses the fromJson
 * functions here and turns whatever they throw into malformed().
 */
#include "Workspace/HelperProtocol.hpp"

#include "Text/Text.hpp"

namespace lumeno {

namespace {

// What the helper says is shown to the user in small places (the tooltip of a failed analysis,
// a line of the settings): a message that carries a quarter megabyte, such as the text of a
// regular expression in an error, would cover the screen.
constexpr std::size_t shownCharacters = 300;
constexpr std::size_t shownLines = 3;

// Applied to the runtime's version and the helper's message only. Codes, methods, paths and the
// answer in notNode are stored as the caller gives them.
std::string shown(std::string_view text) { return text::shortened(text, shownCharacters, shownLines); }

std::string describe(HelperError::Kind kind, const std::string& text, const std::string& message,
                     std::int64_t number) {
    using Kind = HelperError::Kind;
    switch (kind) {
    case Kind::nodeTooOld:
        return "Node.js " + text + " is too old; Lumeno's helper needs 20 or newer.";
    case Kind::protocolMismatch:
        return "The analysis helper speaks protocol " + std::to_string(number) + "; this app expects " +
               std::to_string(HelperProtocol::protocolVersion) + ".";
    case Kind::remote:
        return message;
    case Kind::exited:
        return "The analysis helper stopped unexpectedly (status " + std::to_string(number) + ").";
    case Kind::timedOut:
        return "The analysis helper did not answer " + text + " in time.";
    case Kind::malformedResponse:
        return "The analysis helper sent an invalid response: " + text;
    case Kind::nodeNotFound:
        return "Node.js 20 or newer is required for code analysis. Install it, or set its path in Settings.";
    case Kind::helperNotFound:
        return "Lumeno's analysis helper is missing. Rebuild with scripts/setup.sh.";
    case Kind::notNode:
        // An empty message is what NodeRuntime::ask() returns for a program that printed nothing
        // or did not start.
        return text + " is not Node.js: asked for its version, it " +
               (message.empty() ? std::string("gave no answer") : "answered \"" + message + "\"") +
               ". Set the path of Node.js 20 or newer in Settings › Workspace.";
    }
    // Reached only by a value that is none of the enumerators, since every case above returns.
    return {};
}
}  // namespace

// Members are initialised in the order the class declares them, and description_ stands last
// there. describe() therefore reads the filled members; the parameters have been moved from by
// then. Declaring description_ earlier would make it read strings that do not exist yet.
HelperError::HelperError(Kind kind, std::string text, std::string message, std::int64_t number)
    : kind_(kind), text_(std::move(text)), message_(std::move(message)), number_(number),
      description_(describe(kind_, text_, message_, number_)) {}

HelperError HelperError::nodeTooOld(std::string version) { return {Kind::nodeTooOld, shown(version), {}, 0}; }
HelperError HelperError::protocolMismatch(std::int64_t protocol) { return {Kind::protocolMismatch, {}, {}, protocol}; }
HelperError HelperError::remote(std::string code, std::string message) {
    // The code stays whole so that it can be compared; equality of two remote errors looks at the
    // shortened message.
    return {Kind::remote, std::move(code), shown(message), 0};
}
HelperError HelperError::exited(std::int32_t status) { return {Kind::exited, {}, {}, status}; }
HelperError HelperError::timedOut(std::string method) { return {Kind::timedOut, std::move(method), {}, 0}; }
HelperError HelperError::malformedResponse(std::string detail) {
    return {Kind::malformedResponse, std::move(detail), {}, 0};
}
HelperError HelperError::nodeNotFound() { return {Kind::nodeNotFound, {}, {}, 0}; }
HelperError HelperError::helperNotFound() { return {Kind::helperNotFound, {}, {}, 0}; }
HelperError HelperError::notNode(std::string path, std::string answer) {
    return {Kind::notNode, std::move(path), std::move(answer), 0};
}

namespace HelperProtocol {

// The braces fill the fields by position, so the order here must follow the declaration in Hello.
Hello Hello::fromJson(const Json& json) {
    json::expectObject(json, "result");
    return {json::requireInteger(json, "protocol"), json::requireString(json, "helperVersion"),
            json::requireString(json, "node")};
}

Failure Failure::fromJson(const Json& json) {
    json::expectObject(json, "error");
    return {json::requireString(json, "code"), json::requireString(json, "message")};
}

Json Envelope::toJson() const {
    return {{"protocol", protocol}, {"id", id}, {"method", method}, {"params", params}};
}

// JSON writes a line feed inside a string as an escape, so the one appended here is what ends the
// request for the reader.
std::string requestLine(const Envelope& envelope) { return json::dump(envelope.toJson()) + "\n"; }

// A decoding failure may quote bytes of the reply that are not valid UTF-8, so the text is
// repaired before it is cut by characters.
HelperError malformed(std::string_view failure) {
    return HelperError::malformedResponse(text::prefix(text::sanitizeUtf8(failure), shownCharacters));
}

}  // namespace HelperProtocol
}  // namespace lumeno
