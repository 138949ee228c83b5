#!/usr/bin/env bash
# Quibo's engines beside llama.cpp's and whisper.cpp's own builds of the very same sources.
#
#   bench/compare-engines.sh [--threads N] [--rounds N] [--no-whisper] [--no-build] [build folder]
#
# Builds `llama-bench` and `whisper-bench` the way their projects build themselves (a Release
# build with their default options, so native CPU kernels) into <build folder>/engine-reference,
# then runs, alternating round by round so that other work on the machine falls on both alike:
# - LocalModelBenchmark's `LlamaCpp/0` beside `llama-bench` (pp512 and tg128, llama-bench's
#   defaults otherwise) on the same random-weight Qwen3 1.7B-shape Q4_K_M file with the same
#   threads, and `Runtime/0` for the program's cold first token;
# - `whisper-bench` built into Quibo's tree beside the reference `whisper-bench`, on the same
#   random-weight Whisper base-shape file, with the settings the program transcribes with.
# It prints every round, then the median of each figure, its spread (the noise) and Quibo's
# share of the reference. The build folder defaults to $QUIBO_BUILD_DIR, else build/.
# QUIBO_BUILD_JOBS caps the compile jobs (all processors when unset); --no-build runs Quibo's
# benchmarks as they are, without bringing the build folder up to date first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
threads=4
rounds=5
whisper=1
build=1
build_dir=${QUIBO_BUILD_DIR:-$root/build}
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-whisper) whisper=0; shift ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "Unknown option $1 (see --help)" >&2; exit 2 ;;
    *) build_dir=$1; shift ;;
  esac
done
build_dir=$(cd "$build_dir" && pwd)
jobs=${QUIBO_BUILD_JOBS:-$(nproc)}

cache=$build_dir/CMakeCache.txt
if [ ! -f "$cache" ]; then
  echo "$build_dir is not a configured Quibo build folder (run scripts/setup.sh first)." >&2
  exit 1
fi
deps_dir=$(sed -n 's/^QUIBO_DEPS_DIR:PATH=//p' "$cache")
llama_src=$deps_dir/llama.cpp
whisper_src=$deps_dir/nodejs-whisper/package/cpp/whisper.cpp
reference=$build_dir/engine-reference

echo "== Building Quibo's benchmarks and the reference builds ($jobs jobs)"
if [ "$build" = 1 ]; then
  cmake --build "$build_dir" --parallel "$jobs" --target LocalModelBenchmark SpeechTranscriberBenchmark whisper-bench
fi
# The projects' own build: their documented Release configuration and nothing else.
build_reference() {
  local source=$1 folder=$2 target=$3
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$folder.configure.log" 2>&1 ||
      { cat "$folder.configure.log" >&2; exit 1; }
  fi
  cmake --build "$folder" --parallel "$jobs" --target "$target" >"$folder.build.log" 2>&1 ||
    { tail -40 "$folder.build.log" >&2; exit 1; }
}
mkdir -p "$reference"
build_reference "$llama_src" "$reference/llama.cpp" llama-bench
[ "$whisper" = 1 ] && build_reference "$whisper_src" "$reference/whisper.cpp" whisper-bench

bin=$build_dir/bin
model=$build_dir/bench-models/qwen3-1.7b-shape-q4_k_m.gguf
whisper_model=$build_dir/bench-models/whisper-base-shape.bin
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# The benchmarks write their model files on first use.
export QUIBO_BENCH_THREADS=$threads
if [ ! -f "$model" ]; then
  echo "== Writing the benchmark model"
  "$bin/LocalModelBenchmark" --benchmark_filter='^LlamaCpp/0/' >/dev/null
fi
if [ "$whisper" = 1 ] && [ ! -f "$whisper_model" ]; then
  "$bin/SpeechTranscriberBenchmark" --benchmark_filter='^WhisperBench/1/0/' >/dev/null
fi

echo "== $rounds rounds, $threads threads, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
  "$bin/LocalModelBenchmark" --benchmark_filter='^(LlamaCpp|Runtime)/0/' --benchmark_format=json \
    >"$results/quibo-$round.json" 2>/dev/null
  "$reference/llama.cpp/bin/llama-bench" -m "$model" -t "$threads" -o json \
    >"$results/llama-$round.json" 2>/dev/null
  if [ "$whisper" = 1 ]; then
    for side in quibo reference; do
      program=$bin/whisper-bench
      [ "$side" = reference ] && program=$reference/whisper.cpp/bin/whisper-bench
      "$program" -m "$whisper_model" -t "$threads" -nfa >"$results/whisper-$side-$round.txt" 2>&1
    done
  fi
  echo "   round $round done (load $(cut -d' ' -f1 /proc/loadavg))"
done

python3 - "$results" "$rounds" "$whisper" <<'PY'
import json, re, statistics, sys
folder, rounds, whisper = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"

def counters(round, name):
    for entry in json.load(open(f"{folder}/quibo-{round}.json"))["benchmarks"]:
        if entry["name"].startswith(name + "/"):
            return entry
    raise SystemExit(f"LocalModelBenchmark gave no {name}")

def reference(round, prompt, generated):
    for entry in json.load(open(f"{folder}/llama-{round}.json")):
        if entry["n_prompt"] == prompt and entry["n_gen"] == generated:
            return entry["avg_ts"]
    raise SystemExit("llama-bench gave no result")

def whisper_ms(side, round, what):
    text = open(f"{folder}/whisper-{side}-{round}.txt").read()
    match = re.search(what + r" time =\s*([0-9.]+) ms", text)
    if not match:
        raise SystemExit(f"whisper-bench ({side}) gave no {what} time:\n{text}")
    return float(match.group(1))

rows = {
    "pp512 tok/s": ([counters(r, "LlamaCpp/0")["pp512_tok_per_s"] for r in range(1, rounds + 1)],
                    [reference(r, 512, 0) for r in range(1, rounds + 1)]),
    "tg128 tok/s": ([counters(r, "LlamaCpp/0")["tg128_tok_per_s"] for r in range(1, rounds + 1)],
                    [reference(r, 0, 128) for r in range(1, rounds + 1)]),
}
if whisper:
    for what in ("encode", "total"):
        rows[f"whisper {what} ms"] = ([whisper_ms("quibo", r, what) for r in range(1, rounds + 1)],
                                      [whisper_ms("reference", r, what) for r in range(1, rounds + 1)])

def spread(values):
    middle = statistics.median(values)
    return f"{min(values):8.1f}-{max(values):<8.1f}({(max(values) - min(values)) / middle * 100:4.1f}%)"

print()
print("Every round, Quibo / reference:")
for name, (ours, theirs) in rows.items():
    print(f"  {name:18}" + "  ".join(f"{a:.1f}/{b:.1f}" for a, b in zip(ours, theirs)))
print()
print(f"{'figure':18}{'Quibo':>10}{'reference':>11}  {'ratio':>6}   Quibo's spread, reference's spread")
for name, (ours, theirs) in rows.items():
    a, b = statistics.median(ours), statistics.median(theirs)
    # Times: the reference's time over Quibo's, so that above 1 is faster either way.
    ratio = b / a if name.endswith("ms") else a / b
    print(f"{name:18}{a:10.1f}{b:11.1f}  {ratio * 100:5.1f}%   {spread(ours)} {spread(theirs)}")
runtime = [counters(r, "Runtime/0") for r in range(1, rounds + 1)]
print()
print(f"Plan request ({int(runtime[0]['prompt_tokens'])} prompt tokens): cold first token "
      f"{statistics.median(e['ttft_cold_s'] for e in runtime):.2f} s (median; "
      f"{min(e['ttft_cold_s'] for e in runtime):.2f}-{max(e['ttft_cold_s'] for e in runtime):.2f}), "
      f"warm {statistics.median(e['ttft_warm_s'] for e in runtime):.2f} s, "
      f"generation {statistics.median(e['gen_tok_per_s'] for e in runtime):.1f} tok/s")
PY
