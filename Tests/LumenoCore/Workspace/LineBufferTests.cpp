/*
 * Checks how text arriving in arbitrary chunks is put back into lines: append returns the lines
 * that its chunk completes and keeps the unfinished tail for the next call.
 */
#include "Workspace/LineBuffer.hpp"
#include "Workspace/HelperProtocol.hpp"

#include <gtest/gtest.h>

using namespace lumeno;
using Lines = std::vector<std::string>;

TEST(LineBuffer, CompleteLinesAreDeliveredAndAPartialLineWaitsForItsFeed) {
    LineBuffer buffer;
    // Two lines are complete here. The tail {"id" is held through the next call, which has no line
    // feed, and comes out joined once one arrives.
    EXPECT_EQ(buffer.append("{\"id\":\"r1\"}\n{\"id\":\"r2\"}\n{\"id\""), (Lines{"{\"id\":\"r1\"}", "{\"id\":\"r2\"}"}));
    EXPECT_EQ(buffer.append(":\"r3\"}"), Lines{});
    EXPECT_EQ(buffer.append("\nrest"), Lines{"{\"id\":\"r3\"}"});
}

TEST(LineBuffer, EmptyLinesAreDroppedAndCarriageReturnsKept) {
    LineBuffer buffer;
    EXPECT_EQ(buffer.append("\n\n"), Lines{});
    // Only the line feed separates, so the carriage return stays part of "a\r".
    EXPECT_EQ(buffer.append("a\r\n\nb\n"), (Lines{"a\r", "b"}));
}

TEST(LineBuffer, ALineLongerThanTheMaximumFailsAsMalformed) {
    struct Case { const char* name; std::vector<std::string> chunks; bool fails; };
    const Case cases[] = {
        {"exactly the maximum", {"12345678\n"}, false},
        {"one byte over, whole", {"123456789\n"}, true},
        {"over without a line feed yet", {"12345", "6789"}, true},
        {"short lines around", {"1234\n5678\n12"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The maximum of 8 counts a line without its line feed, so 12345678 passes. It applies to
        // the held tail as well: 5 and then 4 bytes make 9 and fail before any line feed comes.
        // The 12-byte chunk passes because no single line in it exceeds 4.
        LineBuffer buffer(8);
        bool failed = false;
        try {
            for (const auto& chunk : c.chunks) buffer.append(chunk);
        } catch (const HelperError& error) {
            failed = true;
            EXPECT_EQ(error.kind(), HelperError::Kind::malformedResponse);
        }
        EXPECT_EQ(failed, c.fails);
    }
}
