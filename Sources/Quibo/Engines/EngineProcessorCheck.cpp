#include "Engines/EngineProcessorCheck.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

// QUIBO_ENGINE_INSTRUCTION_SETS: the names of the macros (without their underscores) that the
// compiler defines for the kernels' -march=native, "AVX AVX2 AVX512F ...", set by the build.

namespace quibo {

namespace {

struct InstructionSet {
    const char* macro;  // as the compiler names it, underscores left off
    const char* name;   // as people name it
    bool (*present)();
};

// Every x86 extension a compiler may use when it vectorises or picks instructions on its own.
// __builtin_cpu_supports takes only literal names, hence one small function a row. It also
// asks the system whether it saves the wider registers (XGETBV), as a processor that has
// AVX-512 under a system that does not enable it cannot run it either.
#define QUIBO_CHECK(feature) [] { return __builtin_cpu_supports(feature) != 0; }
const InstructionSet instructionSets[] = {
    {"SSE3", "SSE3", QUIBO_CHECK("sse3")},
    {"SSSE3", "SSSE3", QUIBO_CHECK("ssse3")},
    {"SSE4_1", "SSE4.1", QUIBO_CHECK("sse4.1")},
    {"SSE4_2", "SSE4.2", QUIBO_CHECK("sse4.2")},
    {"SSE4A", "SSE4a", QUIBO_CHECK("sse4a")},
    {"POPCNT", "POPCNT", QUIBO_CHECK("popcnt")},
    {"LZCNT", "LZCNT", QUIBO_CHECK("lzcnt")},
    {"MOVBE", "MOVBE", QUIBO_CHECK("movbe")},
    {"BMI", "BMI1", QUIBO_CHECK("bmi")},
    {"BMI2", "BMI2", QUIBO_CHECK("bmi2")},
    {"ADX", "ADX", QUIBO_CHECK("adx")},
    {"AES", "AES", QUIBO_CHECK("aes")},
    {"PCLMUL", "PCLMUL", QUIBO_CHECK("pclmul")},
    {"SHA", "SHA", QUIBO_CHECK("sha")},
    {"RDRND", "RDRAND", QUIBO_CHECK("rdrnd")},
    {"FMA4", "FMA4", QUIBO_CHECK("fma4")},
    {"XOP", "XOP", QUIBO_CHECK("xop")},
    {"AVX", "AVX", QUIBO_CHECK("avx")},
    {"AVX2", "AVX2", QUIBO_CHECK("avx2")},
    {"FMA", "FMA", QUIBO_CHECK("fma")},
    {"F16C", "F16C", QUIBO_CHECK("f16c")},
    {"VAES", "VAES", QUIBO_CHECK("vaes")},
    {"VPCLMULQDQ", "VPCLMULQDQ", QUIBO_CHECK("vpclmulqdq")},
    {"GFNI", "GFNI", QUIBO_CHECK("gfni")},
    {"AVXVNNI", "AVX-VNNI", QUIBO_CHECK("avxvnni")},
    {"AVX512F", "AVX-512F", QUIBO_CHECK("avx512f")},
    {"AVX512CD", "AVX-512CD", QUIBO_CHECK("avx512cd")},
    {"AVX512DQ", "AVX-512DQ", QUIBO_CHECK("avx512dq")},
    {"AVX512BW", "AVX-512BW", QUIBO_CHECK("avx512bw")},
    {"AVX512VL", "AVX-512VL", QUIBO_CHECK("avx512vl")},
    {"AVX512IFMA", "AVX-512 IFMA", QUIBO_CHECK("avx512ifma")},
    {"AVX512VBMI", "AVX-512 VBMI", QUIBO_CHECK("avx512vbmi")},
    {"AVX512VBMI2", "AVX-512 VBMI2", QUIBO_CHECK("avx512vbmi2")},
    {"AVX512VNNI", "AVX-512 VNNI", QUIBO_CHECK("avx512vnni")},
    {"AVX512BF16", "AVX-512 BF16", QUIBO_CHECK("avx512bf16")},
    {"AVX512BITALG", "AVX-512 BITALG", QUIBO_CHECK("avx512bitalg")},
    {"AVX512VPOPCNTDQ", "AVX-512 VPOPCNTDQ", QUIBO_CHECK("avx512vpopcntdq")},
    {"AVX512VP2INTERSECT", "AVX-512 VP2INTERSECT", QUIBO_CHECK("avx512vp2intersect")},
    {"AVX512FP16", "AVX-512 FP16", QUIBO_CHECK("avx512fp16")},
    {"AMX_TILE", "AMX-TILE", QUIBO_CHECK("amx-tile")},
    {"AMX_INT8", "AMX-INT8", QUIBO_CHECK("amx-int8")},
    {"AMX_BF16", "AMX-BF16", QUIBO_CHECK("amx-bf16")},
};
#undef QUIBO_CHECK

bool compiledWith(std::string_view macro) {
    std::string_view macros = QUIBO_ENGINE_INSTRUCTION_SETS;
    while (!macros.empty()) {
        const auto end = macros.find(' ');
        if (macros.substr(0, end) == macro) return true;
        if (end == std::string_view::npos) break;
        macros.remove_prefix(end + 1);
    }
    return false;
}

template <typename Keep>
std::vector<std::string> instructionSetNames(Keep keep) {
    std::vector<std::string> names;
    for (const auto& set : instructionSets)
        if (compiledWith(set.macro) && keep(set)) names.emplace_back(set.name);
    return names;
}

}  // namespace

std::vector<std::string> engineInstructionSets() {
    return instructionSetNames([](const InstructionSet&) { return true; });
}

std::vector<std::string> missingEngineInstructionSets() {
    __builtin_cpu_init();  // may run before the compiler's own detection has
    return instructionSetNames([](const InstructionSet& set) { return !set.present(); });
}

}  // namespace quibo

// Runs before every other static constructor of the program (101 is the first priority left
// to programs), so before any start-up code of the kernels. Pulled into each program by name.
extern "C" __attribute__((constructor(101))) void quibo_engine_processor_check() {
    const auto missing = quibo::missingEngineInstructionSets();
    if (missing.empty()) return;
    std::string list;
    for (const auto& name : missing) list += (list.empty() ? "" : ", ") + name;
    std::fprintf(stderr,
                 "This build of Quibo was compiled for another processor: its language and speech engines use %s, "
                 "which this processor does not have. Run scripts/setup.sh on this computer to build Quibo for it.\n",
                 list.c_str());
    std::_Exit(EXIT_FAILURE);
}
