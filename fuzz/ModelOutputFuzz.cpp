// Whatever the model writes, recovering and reading its plan ends in a plan or in one of the
// documented errors: never a crash, a hang, an escaped exception or undefined behaviour.

#include "PromptEngineering/ModelOutput.hpp"
#include "PromptEngineering/ModelPlan.hpp"
#include "Text/Text.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace lumeno;

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void readPlan(std::string_view json) {
    try {
        const ModelPlan plan = decodeModelPlan(json);
        try {
            const auto result = plan.validated({"src/app.ts", "src/lib/util.ts", "docs"});
            check(result.plan.tasks.size() == plan.tasks.size());
            check(result.plan.codeReferences.size() + result.droppedReferences.size() == plan.codeReferences.size());
        } catch (const ModelPlan::ValidationError&) {
        }
    } catch (const DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto extraction = ModelOutput::extract(text)) {
        check(extraction->edits >= 0 && extraction->edits <= 4);
        // It always opens with the first "{"; its end depends on the repairs (closers may be dropped).
        check(!extraction->json.empty() && extraction->json.front() == '{');
        check(text::isValidUtf8(extraction->json));
        readPlan(extraction->json);
    }
    readPlan(text);

    // The same text streamed in pieces whose size the first byte picks.
    const std::size_t piece = size ? data[0] % 13 + 1 : 1;
    JSONObjectEndDetector detector;
    for (std::size_t at = 0; at < size; at += piece) {
        if (detector.feed(text.substr(at, piece))) break;
    }
    check(detector.depth >= 0 && detector.scanned <= detector.text.size());
    return 0;
}
