// Paired measurements shared by the benchmarks. Every side runs once per pair, in an order
// that rotates from pair to pair so warm caches and a busy machine favour no side, after
// warm-up rounds that are thrown away; ratios are taken within a pair, never between
// medians of separate runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// What one run measured (seconds, megabytes, ...); empty means the run failed.
using Sample = std::vector<double>;

struct Side {
    std::string name;
    std::function<Sample()> run;
};

struct PairOptions {
    int warmup = 1;
    int pairs = 5;
};

// Reads and removes "--pairs N" and "--warmup N" from the arguments; at least 5 pairs.
inline PairOptions pair_options(int& argc, char** argv) {
    PairOptions o;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--pairs") == 0) {
            o.pairs = std::max(5, std::atoi(argv[++i]));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--warmup") == 0) {
            o.warmup = std::max(0, std::atoi(argv[++i]));
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    argv[argc] = nullptr;
    return o;
}

// samples[side][pair]. A failed run is tried again twice, then ends the benchmark.
inline std::vector<std::vector<Sample>> run_pairs(const std::vector<Side>& sides, PairOptions o) {
    const std::size_t n = sides.size();
    std::vector<std::vector<Sample>> out(n);
    for (int round = -o.warmup; round < o.pairs; ++round) {
        // round + warmup counts up from 0, so the rotation never sees a negative number.
        const int from_start = round + o.warmup;
        const auto shift = static_cast<std::size_t>(from_start);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t s = (shift + k) % n;
            Sample v = sides[s].run();
            for (int retry = 1; v.empty() && retry <= 2; ++retry) {
                // Said on standard error so that a reader of the figures knows.
                std::fprintf(stderr, "%s: a run failed (round %d), retry %d\n", sides[s].name.c_str(), round, retry);
                v = sides[s].run();
            }
            if (v.empty()) {
                std::fprintf(stderr, "%s: a run failed three times (round %d)\n", sides[s].name.c_str(), round);
                std::exit(1);
            }
            if (round >= 0) out[s].push_back(std::move(v));
        }
        std::fprintf(stderr, round < 0 ? "  warm-up %d done\n" : "  pair %d done\n", round < 0 ? -round : round + 1);
    }
    return out;
}

// Measure m of every pair of one side.
inline std::vector<double> column(const std::vector<Sample>& side, std::size_t m = 0) {
    std::vector<double> v;
    for (const auto& s : side) v.push_back(s.at(m));
    return v;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    const std::size_t h = v.size() / 2;
    s.median = v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
    return s;
}

// The one summary line of a measure: per-pair ratios ours / theirs, their spread, the
// medians of both sides and, when there is one, the goal the median is held to.
inline void print_ratio(const std::string& measure, const std::vector<double>& ours, const std::vector<double>& theirs,
                        const char* unit, std::optional<double> goal = std::nullopt) {
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        r.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    const Spread s = spread(r), a = spread(ours), b = spread(theirs);
    std::string g;
    if (goal) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  goal <= %.2f %s", *goal, s.median <= *goal ? "met" : "MISSED");
        g = buf;
    }
    std::printf("RATIO %-58s median %.3f  min %.3f  max %.3f  (%zu pairs; %.3f vs %.3f %s)%s\n", measure.c_str(),
                s.median, s.min, s.max, r.size(), a.median, b.median, unit, g.c_str());
    std::fflush(stdout);
}

// A single figure held to a limit (a size, a latency): median, spread, and the goal,
// which every run must meet.
inline void print_figure(const std::string& measure, const std::vector<double>& v, const char* unit,
                         std::optional<double> goal = std::nullopt) {
    const Spread s = spread(v);
    std::string g;
    if (goal) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "  goal <= %.0f %s %s", *goal, unit, s.max <= *goal ? "met" : "MISSED");
        g = buf;
    }
    std::printf("FIGURE %-57s median %.1f  min %.1f  max %.1f %s  (%zu runs)%s\n", measure.c_str(), s.median, s.min,
                s.max, unit, v.size(), g.c_str());
    std::fflush(stdout);
}

}  // namespace bench
