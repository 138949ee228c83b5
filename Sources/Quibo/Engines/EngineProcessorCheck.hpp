#pragma once

// The language and speech engines' CPU kernels are compiled for the processor of the machine
// that built them. Every program that holds them runs the check below before anything else
// (before the kernels' own start-up code): on a processor without one of the instruction-set
// extensions the kernels were compiled with, it prints which ones and how to rebuild, and
// ends the program, rather than let it die of an illegal instruction at its first prompt.

#include <string>
#include <vector>

namespace quibo {

// The extensions the kernels were compiled with, by their usual names ("AVX2", "AVX-512F").
std::vector<std::string> engineInstructionSets();

// Of those, the ones this processor (and the system, which must save their registers) lacks.
std::vector<std::string> missingEngineInstructionSets();

}  // namespace quibo
