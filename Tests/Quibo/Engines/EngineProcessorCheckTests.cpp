// The engines' kernels are compiled for this processor; a program that holds them and is run
// on a processor without their extensions says so and ends instead of dying of an illegal
// instruction. The other processor is QEMU's emulated one (its widest vectors are AVX2), which
// runs this very test program.

#include "Engines/EngineProcessorCheck.hpp"

#include <ggml-cpu.h>
#include <ggml.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using namespace quibo;

namespace {

// A matrix product through ggml's CPU kernels, against the plain sum.
void expectKernelsMultiply() {
    constexpr int inner = 96, rows = 24, columns = 16;
    ggml_init_params params{16 << 20, nullptr, false};
    ggml_context* context = ggml_init(params);
    ASSERT_NE(context, nullptr);
    ggml_tensor* a = ggml_new_tensor_2d(context, GGML_TYPE_F32, inner, rows);
    ggml_tensor* b = ggml_new_tensor_2d(context, GGML_TYPE_F32, inner, columns);
    auto* aData = static_cast<float*>(a->data);
    auto* bData = static_cast<float*>(b->data);
    for (int i = 0; i < inner * rows; ++i) aData[i] = float(i % 13) / 7 - 0.8f;
    for (int i = 0; i < inner * columns; ++i) bData[i] = float(i % 11) / 5 - 1.1f;
    ggml_tensor* product = ggml_mul_mat(context, a, b);  // rows × columns
    ggml_cgraph* graph = ggml_new_graph(context);
    ggml_build_forward_expand(graph, product);
    ASSERT_EQ(ggml_graph_compute_with_ctx(context, graph, 2), GGML_STATUS_SUCCESS);
    const auto* result = static_cast<const float*>(product->data);
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            double expected = 0;
            for (int k = 0; k < inner; ++k) expected += double(aData[row * inner + k]) * bData[column * inner + k];
            ASSERT_NEAR(result[column * rows + row], expected, 1e-3) << "row " << row << ", column " << column;
        }
    }
    ggml_free(context);
}

}  // namespace

TEST(EngineProcessorCheck, KernelsCompiledForThisProcessorRunHere) {
    EXPECT_FALSE(engineInstructionSets().empty());
    EXPECT_TRUE(missingEngineInstructionSets().empty());
    expectKernelsMultiply();
}

TEST(EngineProcessorCheck, AnotherProcessorGetsAMessageInsteadOfAnIllegalInstruction) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the emulated processor is an x86-64 one";
#endif
    const QString emulator = QStandardPaths::findExecutable("qemu-x86_64");
    ASSERT_FALSE(emulator.isEmpty()) << "qemu-x86_64 is missing (scripts/setup.sh installs qemu-user)";

    QProcess program;
    program.start(emulator, {"-cpu", "max", QCoreApplication::applicationFilePath(),
                             "--gtest_filter=EngineProcessorCheck.KernelsCompiledForThisProcessorRunHere"});
    ASSERT_TRUE(program.waitForFinished(300'000)) << program.errorString().toStdString();
    const std::string output = (program.readAllStandardError() + program.readAllStandardOutput()).toStdString();
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program died under the emulator:\n" << output;

    // The emulator's processor has AVX2 but no AVX-512, AMX or AVX-VNNI: kernels compiled with
    // any of them cannot run there. Kernels that can have just run the product (exit code 0).
    const auto compiledWith = engineInstructionSets();
    std::vector<std::string> beyondEmulator;
    std::copy_if(compiledWith.begin(), compiledWith.end(), std::back_inserter(beyondEmulator), [](const std::string& name) {
        return name.starts_with("AVX-512") || name.starts_with("AMX") || name == "AVX-VNNI";
    });
    if (beyondEmulator.empty() && program.exitCode() == 0) return;
    EXPECT_NE(program.exitCode(), 0) << output;
    EXPECT_NE(output.find("This build of Quibo was compiled for another processor: its language and speech engines use "),
              std::string::npos) << output;
    EXPECT_NE(output.find("Run scripts/setup.sh on this computer to build Quibo for it."), std::string::npos) << output;
    for (const auto& name : beyondEmulator) EXPECT_NE(output.find(name), std::string::npos) << name << "\n" << output;
    // Nothing of the program ran: the check comes before any test starts.
    EXPECT_EQ(output.find("[ RUN"), std::string::npos) << output;
}
