// Dictation's speed: the real-time factor of transcribing 10 s of sound on random-weight Whisper
// models of the released tiny, base and small English shapes (16-bit weights), beside
// whisper.cpp's own `whisper-bench` built from the same sources, in one run. The models are
// written once into the build tree (about 75, 150 and 480 MB). Run by hand:
//
//   build/bin/SpeechTranscriberBenchmark [--benchmark_filter=tiny]
//
// Threads are the physical cores, as the program uses, or QUIBO_BENCH_THREADS.
//
// `Transcribe` is the program's whole path for one recording: the engine's mel front end, one
// 30-second encoder window (whisper.cpp pads every recording to it) and greedy decoding of the
// model's few planted tokens, then the text's cleaning. Its `rtf` is seconds of work per second
// of sound. `WhisperBench` runs `whisper-bench` on the same file and threads and reports its
// encoder time and total: the encoder is the work the two share, so the difference in encoder
// time is the program's own overhead, and the rest of the program's time is decoding. It runs
// the whisper-bench built with the program's engine and, beside it, whisper.cpp's own build of
// the same sources (bench/compare-engines.sh builds that one): their encoder times compare the
// builds.

#include "Services/Transcription/SpeechTranscriber.hpp"
#include "Services/Transcription/WhisperEngine.hpp"
#include "Services/Inference/LlamaRuntime.hpp"
#include "TestWhisperModel.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <regex>
#include <string>

using namespace quibo;

namespace {

constexpr double soundSeconds = 10;

struct Shape {
    const char* name;
    quibo::testing::WhisperModelShape (*shape)();
};
const std::array<Shape, 3> shapes{{
    {"tiny", quibo::testing::whisperTinyShape},
    {"base", quibo::testing::whisperBaseShape},
    {"small", quibo::testing::whisperSmallShape},
}};

std::filesystem::path modelFile(int index) {
    const auto file = std::filesystem::path(QUIBO_BINARY_DIR) / "bench-models" /
                      (std::string("whisper-") + shapes[index].name + "-shape.bin");
    if (!std::filesystem::exists(file)) quibo::testing::writeTestWhisperModel(file, shapes[index].shape());
    return file;
}

int threads() {
    if (const char* set = std::getenv("QUIBO_BENCH_THREADS")) return std::max(std::atoi(set), 1);
    return LlamaSession::physicalCoreCount();
}

// Ten seconds of a voice-like sound: a gliding tone with overtones, rising and falling in loudness.
std::vector<float> sound() {
    std::vector<float> samples(static_cast<std::size_t>(soundSeconds * 16000));
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        phase += 2 * std::numbers::pi * (140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t)) / 16000;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
        samples[i] = float(0.2 * envelope * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
    }
    return samples;
}

void Transcribe(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    state.SetLabel(shapes[index].name);
    WhisperEngine engine(modelFile(index));
    engine.setThreadCount(threads());
    const auto samples = sound();
    std::string text;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        text = SpeechTranscriber::cleanText(engine.transcribe(samples));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(text);
    }
    state.counters["rtf"] = total / double(state.iterations()) / soundSeconds;
    state.counters["threads"] = engine.threadCount();
}

// Runs whisper-bench and reads whisper.cpp's own timings from its report: the one built here
// with the program's engine (second argument 0), or whisper.cpp's own build of the same sources
// (1), which bench/compare-engines.sh makes. Both run with the program's settings (no flash
// attention), so that the difference is the build alone.
void WhisperBench(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    const bool reference = state.range(1) == 1;
    state.SetLabel(std::string(shapes[index].name) + (reference ? ", whisper.cpp's build" : ", Quibo's build"));
    const auto program = std::filesystem::path(QUIBO_BINARY_DIR) /
                         (reference ? "engine-reference/whisper.cpp/bin/whisper-bench" : "bin/whisper-bench");
    if (!std::filesystem::exists(program)) {
        state.SkipWithError("no reference whisper-bench: bench/compare-engines.sh builds it");
        return;
    }
    const auto file = modelFile(index);
    const std::string command = program.string() + " -m '" + file.string() + "' -t " + std::to_string(threads()) + " -nfa 2>&1";
    static const std::regex encode(R"(encode time =\s*([0-9.]+) ms)"), total(R"(total time =\s*([0-9.]+) ms)");
    double encodeMs = 0, totalMs = 0;
    for (auto _ : state) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) {
            state.SkipWithError("whisper-bench could not be started");
            return;
        }
        std::string report;
        std::array<char, 4096> chunk{};
        while (std::fgets(chunk.data(), int(chunk.size()), pipe.get())) report += chunk.data();
        std::smatch match;
        if (!std::regex_search(report, match, encode)) {
            state.SkipWithError("whisper-bench gave no encoder time");
            return;
        }
        encodeMs = std::stod(match[1]);
        if (std::regex_search(report, match, total)) totalMs = std::stod(match[1]);
        state.SetIterationTime(encodeMs / 1000);
    }
    state.counters["encode_ms"] = encodeMs;
    state.counters["total_ms"] = totalMs;
    state.counters["threads"] = threads();
}

}  // namespace

BENCHMARK(Transcribe)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(WhisperBench)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
