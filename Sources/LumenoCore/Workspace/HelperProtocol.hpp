#pragma once

// The conversation with the analysis helper: one compact JSON object per line in each
// direction. Requests carry the protocol number, an identifier, the method and its parameters;
// replies echo the identifier and carry either a result or a failure. Everything here is pure
// data handling; the process and the routing of replies belong to HelperClient.

#include "Json/JsonCoding.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno {

// Every failure of talking to the helper. `what()` is the sentence the user sees.
class HelperError : public std::exception {
public:
    enum class Kind {
        nodeTooOld,         // text: the runtime's version, cut to a few lines
        protocolMismatch,   // number: the protocol the helper speaks
        remote,             // text: the helper's code; message: its text for the user, cut to a few lines
        exited,             // number: the exit status (0 when stopped, -1 when not connected)
        timedOut,           // text: the method
        malformedResponse,  // text: what failed to decode
        nodeNotFound,
        helperNotFound,
        notNode,            // text: the runtime's path; message: what it answered when asked its version
    };

    static HelperError nodeTooOld(std::string version);
    static HelperError protocolMismatch(std::int64_t protocol);
    static HelperError remote(std::string code, std::string message);
    static HelperError exited(std::int32_t status);
    static HelperError timedOut(std::string method);
    static HelperError malformedResponse(std::string detail);
    static HelperError nodeNotFound();
    static HelperError helperNotFound();
    static HelperError notNode(std::string path, std::string answer);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& message() const { return message_; }
    std::int64_t number() const { return number_; }

    const char* what() const noexcept override { return description_.c_str(); }
    // Case and payload; the description follows from them.
    bool operator==(const HelperError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && message_ == other.message_ &&
               number_ == other.number_;
    }

private:
    HelperError(Kind kind, std::string text, std::string message, std::int64_t number);

    Kind kind_;
    std::string text_;
    std::string message_;
    std::int64_t number_ = 0;
    std::string description_;
};

namespace HelperProtocol {

inline constexpr std::int64_t protocolVersion = 2;

// The parameters of "hello": written as {}.
struct Empty {
    Json toJson() const { return Json::object(); }
    bool operator==(const Empty&) const = default;
};

// The handshake result.
struct Hello {
    std::int64_t protocol_ = 0;  // JSON key "protocol"
    std::string helperVersion;
    std::string node;  // the runtime's own form: "v" then major.minor.patch

    static Hello fromJson(const Json& json);
    bool operator==(const Hello&) const = default;
};

struct Envelope {
    std::int64_t protocol = protocolVersion;
    std::string id;
    std::string method;
    Json params = Json::object();

    Json toJson() const;
};

struct Failure {
    std::string code;
    std::string message;

    static Failure fromJson(const Json& json);
    bool operator==(const Failure&) const = default;
};

// A reply over the expected result record, which provides `static Result fromJson(const Json&)`.
template <typename Result>
struct Response {
    std::int64_t protocol = 0;
    bool ok = false;
    std::optional<Result> result;
    std::optional<Failure> error;

    static Response fromJson(const Json& json) {
        json::expectObject(json, "reply");
        Response out;
        out.protocol = json::requireInteger(json, "protocol");
        out.ok = json::requireBool(json, "ok");
        if (const Json* result = json::optional(json, "result")) out.result = Result::fromJson(*result);
        if (const Json* error = json::optional(json, "error")) out.error = Failure::fromJson(*error);
        return out;
    }
};

// The bytes of one request, line feed included, for a single write.
std::string requestLine(const Envelope& envelope);

// The malformed-response error for a decoding failure's own text, cut to 300 characters.
HelperError malformed(std::string_view failure);

// Decodes a reply line into its result, or throws the HelperError it stands for. The whole
// reply, result included, is decoded before the protocol number is looked at, and the protocol
// before `ok`, so a failure reply in another protocol reports the mismatch.
template <typename Result>
Result decode(std::string_view line) {
    Response<Result> response;
    try {
        response = Response<Result>::fromJson(json::parse(line));
    } catch (const std::exception& failure) {
        throw malformed(failure.what());
    }
    if (response.protocol != protocolVersion) throw HelperError::protocolMismatch(response.protocol);
    if (response.ok && response.result) return std::move(*response.result);
    Failure failure = response.error.value_or(Failure{"internal", "Unknown helper error"});
    throw HelperError::remote(std::move(failure.code), std::move(failure.message));
}

}  // namespace HelperProtocol
}  // namespace lumeno
