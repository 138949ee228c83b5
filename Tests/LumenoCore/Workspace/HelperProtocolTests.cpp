/*
 * Pins both directions of the line protocol: a request becomes one line of JSON, and a reply line
 * becomes either a typed result or a thrown HelperError. The decoding tests all use Hello as the
 * result type, first with replies that have a definite outcome, then with lines that cannot be
 * decoded at all. The remaining tests look at the errors themselves: their sentences, what makes
 * two of them equal, and how much of the helper's own text they let through.
 */
#include "Workspace/HelperProtocol.hpp"

#include "Text/Text.hpp"

#include <gtest/gtest.h>

using namespace lumeno;
using HelperProtocol::Hello;

TEST(HelperProtocol, HelloRequestIsOneCompactLine) {
    std::string line = HelperProtocol::requestLine({2, "r1", "hello", HelperProtocol::Empty{}.toJson()});
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The first line feed must also be the last character, because a reader that splits on line
    // feeds would take one inside the request for its end.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find(' '), std::string::npos);
    // Comparing parsed values leaves the order of the keys free.
    EXPECT_EQ(json::parse(line), Json::parse(R"({"protocol":2,"id":"r1","method":"hello","params":{}})"));
}

TEST(HelperProtocol, ReplyDecodesToItsResultOrItsError) {
    struct Case {
        const char* line;
        std::optional<HelperError> error;  // none: decodes to the hello below
    };
    const Hello hello{2, "1.0.0", "v20.11.1"};
    const char* result = R"("result":{"protocol":2,"helperVersion":"1.0.0","node":"v20.11.1"})";
    // The cases hold bare pointers into these strings, so each is a named local that outlives the
    // table.
    const std::string ok = std::string(R"({"protocol":2,"id":"r1","ok":true,)") + result + "}";
    // The ok flag alone decides: an error beside a true flag is ignored, and the keys may come in
    // another order.
    const std::string okWithError =
        std::string(R"({"id":"r1","ok":true,"error":{"code":"x","message":"y"},"protocol":2,)") + result + "}";
    const std::string wrongProtocolOk = std::string(R"({"protocol":3,"ok":true,)") + result + "}";
    // A foreign protocol number wins over the flag, so protocol 3 gives a mismatch for success and
    // failure alike. With protocol 2 the flag picks the part to read. If that part is absent or
    // null, the error is the same internal fallback in all four cases.
    const Case cases[] = {
        {ok.c_str(), std::nullopt},
        {okWithError.c_str(), std::nullopt},
        {wrongProtocolOk.c_str(), HelperError::protocolMismatch(3)},
        {R"({"protocol":3,"ok":false,"error":{"code":"x","message":"y"}})", HelperError::protocolMismatch(3)},
        {R"({"protocol":2,"ok":false,"error":{"code":"missing","message":"The folder is gone."}})",
         HelperError::remote("missing", "The folder is gone.")},
        {R"({"protocol":2,"ok":false})", HelperError::remote("internal", "Unknown helper error")},
        {R"({"protocol":2,"ok":false,"error":null})", HelperError::remote("internal", "Unknown helper error")},
        {R"({"protocol":2,"ok":true})", HelperError::remote("internal", "Unknown helper error")},
        {R"({"protocol":2,"ok":true,"result":null})", HelperError::remote("internal", "Unknown helper error")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            // Decoding either returns or throws, so reaching the next line is itself a result and
            // must be one the case expected.
            Hello decoded = HelperProtocol::decode<Hello>(c.line);
            EXPECT_FALSE(c.error.has_value());
            EXPECT_EQ(decoded, hello);
        } catch (const HelperError& error) {
            // The assertion has to stop here when no error was expected, since the next line
            // dereferences the optional.
            ASSERT_TRUE(c.error.has_value()) << error.what();
            EXPECT_EQ(error, *c.error);
            EXPECT_STREQ(error.what(), c.error->what());
        }
    }
}

TEST(HelperProtocol, UndecodableRepliesAreMalformedWithAShortDetail) {
    // A detail that quoted this 1000-character key in full would break the limit of 300 checked
    // below.
    const std::string longKey(1000, 'k');
    // One of these differs from a mismatch only by its incomplete result: protocol 3 with a whole
    // hello is reported as protocolMismatch(3) above, but here the missing keys make it malformed.
    const std::string cases[] = {
        "not json",
        "[1,2]",
        R"({"protocol":2,"result":{}})",                                        // no ok
        R"({"protocol":"2","ok":true})",                                        // protocol a string
        R"({"protocol":2.5,"ok":true})",                                        // protocol not an integer
        R"({"protocol":2,"ok":true,"result":{"protocol":2,"node":"v20.0.0"}})", // result lacks helperVersion
        R"({"protocol":2,"ok":false,"error":{"code":"x"}})",                    // error lacks message
        R"({"protocol":3,"ok":true,"result":{"protocol":2}})",  // decoding comes before the protocol
        R"({"protocol":2,"ok":true,"result":{")" + longKey + R"(":1}})",
    };
    for (const auto& line : cases) {
        SCOPED_TRACE(line);
        try {
            HelperProtocol::decode<Hello>(line);
            // Without this, a line that decoded after all would pass unnoticed, because the other
            // checks sit in the handler.
            ADD_FAILURE() << "decoded";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.kind(), HelperError::Kind::malformedResponse);
            EXPECT_TRUE(text::startsWith(error.what(), "The analysis helper sent an invalid response: "));
            EXPECT_FALSE(error.text().empty());
            EXPECT_LE(text::length(error.text()), 300u);
        }
    }
    // The cut is made by malformed itself: 400 characters go in and exactly 300 come out, so the
    // limit is fully used.
    EXPECT_EQ(text::length(HelperProtocol::malformed(std::string(400, 'x')).text()), 300u);
}

TEST(HelperError, DescriptionsAreTheUsersSentences) {
    // A remote error shows the helper's message alone, without its code or any prefix, while the
    // other kinds put their value into a fixed sentence. Negative numbers appear with their sign.
    const std::pair<HelperError, const char*> cases[] = {
        {HelperError::nodeTooOld("v19.9.0"), "Node.js v19.9.0 is too old; Lumeno's helper needs 20 or newer."},
        {HelperError::protocolMismatch(3), "The analysis helper speaks protocol 3; this app expects 2."},
        {HelperError::protocolMismatch(-1), "The analysis helper speaks protocol -1; this app expects 2."},
        {HelperError::remote("bad", "The folder is gone."), "The folder is gone."},
        {HelperError::exited(-1), "The analysis helper stopped unexpectedly (status -1)."},
        {HelperError::exited(1), "The analysis helper stopped unexpectedly (status 1)."},
        {HelperError::timedOut("analyze"), "The analysis helper did not answer analyze in time."},
        {HelperError::malformedResponse("Missing key"), "The analysis helper sent an invalid response: Missing key"},
        {HelperError::nodeNotFound(),
         "Node.js 20 or newer is required for code analysis. Install it, or set its path in Settings."},
        {HelperError::helperNotFound(), "Lumeno's analysis helper is missing. Rebuild with scripts/setup.sh."},
    };
    for (const auto& [error, description] : cases) EXPECT_STREQ(error.what(), description);
    EXPECT_EQ(HelperError::exited(0), HelperError::exited(0));
    EXPECT_NE(HelperError::exited(0), HelperError::exited(1));
    // Equality covers the code too, although both errors would show the same sentence, "m".
    EXPECT_NE(HelperError::remote("a", "m"), HelperError::remote("b", "m"));
}

TEST(HelperError, WhatTheHelperSaysIsShownAsAFewLinesAtMost) {
    // The message of a failed analysis once carried a quarter megabyte, and every line feed in
    // it starts a line of the tooltip.
    const std::string huge = "Invalid regular expression: /" + std::string(256 * 1024, 'a') + "/";
    const std::string manyLines = "first\nsecond\nthird\nfourth\nfifth";
    // Starts as a different kind, so the assertion after the handler fails if decoding throws
    // nothing.
    HelperError remote = HelperError::nodeNotFound();
    try {
        HelperProtocol::decode<Hello>(
            json::dump(Json{{"protocol", 2}, {"ok", false}, {"error", {{"code", "internal"}, {"message", huge}}}}));
    } catch (const HelperError& error) {
        remote = error;
    }
    ASSERT_EQ(remote.kind(), HelperError::Kind::remote);
    // The limit has to hold on both routes: a message that came through decoding, and an error
    // built directly from a long version.
    for (const HelperError& error : {remote, HelperError::nodeTooOld("v" + huge)}) {
        SCOPED_TRACE(error.kind() == HelperError::Kind::remote ? "remote" : "nodeTooOld");
        // The 400 applies to the whole sentence, including the fixed words around the helper's
        // text.
        EXPECT_LE(text::length(error.what()), 400u);
        EXPECT_TRUE(text::startsWith(error.what(), error.kind() == HelperError::Kind::remote ? "Invalid regular expression: /aaa"
                                                                                            : "Node.js vInvalid regular expression: /aaa"));
        // The ellipsis shows the reader that text was cut.
        EXPECT_NE(std::string(error.what()).find("\u2026"), std::string::npos);
    }
    // Five short lines are cut to three by line count, not by length. The ellipsis follows the
    // third directly, so it adds no fourth line.
    EXPECT_STREQ(HelperError::remote("x", manyLines).what(), "first\nsecond\nthird\u2026");
}
