// The audio analysis against the decoder alone, and its peak memory on a long song.
//
// Songs are made once with the media tool in $TARVIK_BENCH_MEDIA (default /tmp/tarvik-bench-media)
// and kept for later runs. Times are wall-clock (the decoder is a separate process); "share" is the
// analysis' cost beyond the decoder, in percent of the decoder alone, both measured in the same
// iteration so they see the same machine load.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/ffmpeg.h"
#include "media/safe_input.h"

namespace {

namespace fs = std::filesystem;
using tarvik::media::ChildProcess;
using tarvik::media::ChildSpec;

fs::path media_folder() {
    const char* env = std::getenv("TARVIK_BENCH_MEDIA");
    fs::path folder = env && *env ? fs::path(env) : fs::path("/tmp/tarvik-bench-media");
    fs::create_directories(folder);
    return folder;
}

int run_tool(std::vector<std::string> args) {
    ChildSpec spec;
    spec.program = tarvik::media::ffmpeg_path();
    spec.args = std::move(args);
    ChildProcess tool(std::move(spec));
    return *tool.wait();
}

// A stereo 44.1 kHz MP3 of `seconds`: two tones, a little noise and a click every half second.
fs::path song(int seconds) {
    const fs::path path = media_folder() / ("song-" + std::to_string(seconds) + "s.mp3");
    if (fs::exists(path)) return path;
    const fs::path partial = path.string() + ".part.mp3";
    const std::string d = std::to_string(seconds);
    const int status = run_tool(
        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.4*sin(2*PI*110*t)+0.2*sin(2*PI*1760*t)+0.6*lt(mod(t\\,0.5)\\,0.01):s=44100:d=" + d, "-f",
         "lavfi", "-i", "anoisesrc=a=0.05:d=" + d + ":r=44100", "-filter_complex",
         "amix=inputs=2,aformat=channel_layouts=stereo", "-b:a", "192k", partial.string()});
    if (status != 0) throw std::runtime_error("could not make " + path.string());
    fs::rename(partial, path);
    return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The analysis' decoder command with its samples thrown away: to /dev/null, or read through a pipe.
void decode_alone(const fs::path& path, bool piped) {
    ChildSpec spec;
    spec.program = tarvik::media::ffmpeg_path();
    spec.args = {"-nostdin", "-v", "error"};
    for (std::string& arg : tarvik::media::input_args(path, tarvik::media::MediaKind::audio))
        spec.args.push_back(std::move(arg));
    for (const char* arg : {"-map", "0:a:0", "-vn", "-sn", "-dn", "-ac", "1", "-ar", "44100",
                            "-flush_packets", "0", "-f", "f32le", "pipe:1"})
        spec.args.push_back(arg);
    spec.pipe_stdout = piped;
    spec.stdout_pipe_bytes = 1 << 20;
    ChildProcess tool(std::move(spec));
    std::vector<std::byte> sink(1 << 20);
    while (piped && tool.read_some(sink) > 0) {
    }
    if (*tool.wait() != 0) throw std::runtime_error("decoder failed");
}

long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

void BM_analysis_share(benchmark::State& state) {
    const fs::path path = song(int(state.range(0)));
    double decode_wall = 0, piped_wall = 0, analysis_wall = 0, decode_cpu = 0, own_cpu = 0, tool_cpu = 0;
    // Per iteration too: a run disturbed by other load on the machine moves the mean, hardly the
    // median or the best times.
    std::vector<double> shares;
    double best_decode = 1e9, best_analysis = 1e9;
    for (auto _ : state) {
        double children = cpu_seconds(RUSAGE_CHILDREN);
        auto start = std::chrono::steady_clock::now();
        decode_alone(path, false);
        const double decoded = seconds_since(start);
        decode_wall += decoded;
        decode_cpu += cpu_seconds(RUSAGE_CHILDREN) - children;
        start = std::chrono::steady_clock::now();
        decode_alone(path, true);
        piped_wall += seconds_since(start);
        const double self = cpu_seconds(RUSAGE_SELF);
        children = cpu_seconds(RUSAGE_CHILDREN);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tarvik::media::analyze_audio(path));
        const double analysed = seconds_since(start);
        analysis_wall += analysed;
        shares.push_back(100.0 * (analysed - decoded) / decoded);
        best_decode = std::min(best_decode, decoded);
        best_analysis = std::min(best_analysis, analysed);
        own_cpu += cpu_seconds(RUSAGE_SELF) - self;
        tool_cpu += cpu_seconds(RUSAGE_CHILDREN) - children;
    }
    const double n = double(state.iterations());
    state.counters["decode_ms"] = 1e3 * decode_wall / n;
    state.counters["decode_piped_ms"] = 1e3 * piped_wall / n;
    state.counters["analysis_ms"] = 1e3 * analysis_wall / n;
    state.counters["share_pct"] = 100.0 * (analysis_wall - decode_wall) / decode_wall;
    std::nth_element(shares.begin(), shares.begin() + std::ptrdiff_t(shares.size() / 2), shares.end());
    state.counters["median_share_pct"] = shares[shares.size() / 2];
    state.counters["best_share_pct"] = 100.0 * (best_analysis - best_decode) / best_decode;
    // The same in processor time, which other load on the machine disturbs far less.
    state.counters["decode_cpu_ms"] = 1e3 * decode_cpu / n;
    state.counters["analysis_cpu_ms"] = 1e3 * (own_cpu + tool_cpu) / n;
    state.counters["own_cpu_ms"] = 1e3 * own_cpu / n;
    state.counters["cpu_share_pct"] = 100.0 * (own_cpu + tool_cpu - decode_cpu) / decode_cpu;
}
BENCHMARK(BM_analysis_share)->Arg(180)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

// Peak resident memory of the analysis above the size before it, in MiB (one run: the peak mark
// is reset through /proc/self/clear_refs first).
void BM_analysis_memory(benchmark::State& state) {
    const fs::path path = song(int(state.range(0)));
    double above_idle = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long idle = status_kib("VmRSS:");
        benchmark::DoNotOptimize(tarvik::media::analyze_audio(path));
        above_idle = double(status_kib("VmHWM:") - idle) / 1024.0;
        state.counters["idle_mib"] = double(idle) / 1024.0;
    }
    state.counters["peak_above_idle_mib"] = above_idle;
}
BENCHMARK(BM_analysis_memory)->Arg(3600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
