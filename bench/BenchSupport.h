#pragma once
// A library path and its reference (the bare Qt way of doing the same job), timed in the same
// benchmark: every iteration runs both, one after the other, so load on the machine falls on
// both alike. The benchmark's time is the library's; the counters carry the reference's time,
// the ratio and the target, and the label names the reference and the target in words.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace orv::bench {

class Paired {
public:
    explicit Paired(benchmark::State& state) : state_(state) {}

    //! Times the library's run of one iteration; it becomes the iteration's time.
    template <class Work>
    void library(Work&& work) {
        const double seconds = timed(work);
        library_ += seconds;
        state_.SetIterationTime(seconds);
    }

    //! Times the reference's run of one iteration.
    template <class Work>
    void reference(Work&& work) {
        reference_ += timed(work);
    }

    //! Adds figures measured by the benchmark itself (seconds of one iteration each).
    void add(double library, double reference) {
        library_ += library;
        reference_ += reference;
    }

    //! Reports both figures per iteration (µs), their ratio and the target ratio (the most the
    //! library may take, as a multiple of the reference).
    void report(const std::string& reference, double target) {
        const auto iterations = static_cast<double>(state_.iterations());
        if (iterations == 0 || reference_ <= 0) {
            return;
        }
        state_.counters["library_us"] = library_ / iterations * 1e6;
        state_.counters["reference_us"] = reference_ / iterations * 1e6;
        state_.counters["ratio"] = library_ / reference_;
        if (target > 0) {
            state_.counters["target"] = target;
            state_.SetLabel("reference: " + reference + "; target: ratio <= " + std::to_string(target).substr(0, 4));
        } else {
            state_.SetLabel("reference: " + reference + "; no target (shown for comparison)");
        }
    }

private:
    template <class Work>
    static double timed(Work& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    benchmark::State& state_;
    double library_ = 0;
    double reference_ = 0;
};

} // namespace orv::bench
