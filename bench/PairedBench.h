#pragma once
// A library path and its reference (the bare Qt way of doing the same job), timed in the same
// benchmark: every iteration runs both, one after the other, so load on the machine falls on
// both alike. The benchmark's time is the library's; the counters carry the reference's time,
// the ratio and the target, and the label names the reference and the target in words.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace orv::bench {

class Paired {
public:
    explicit Paired(benchmark::State& state) : state_(state) {}

    //! Times the library's run of one iteration; it becomes the iteration's time.
    template <class Work>
    void library(Work&& work) {
        const double seconds = timed(work);
        library_.push_back(seconds);
        state_.SetIterationTime(seconds);
    }

    //! Times the reference's run of one iteration.
    template <class Work>
    void reference(Work&& work) {
        reference_.push_back(timed(work));
    }

    //! Adds figures measured by the benchmark itself (seconds of one iteration each).
    void add(double library, double reference) {
        library_.push_back(library);
        reference_.push_back(reference);
    }

    //! Reports the median of each figure over the iterations (µs), the ratio of the medians and
    //! the target ratio (the most the library may take, as a multiple of the reference). Medians
    //! keep a few iterations slowed by the machine's other work from deciding the ratio. A note
    //! (what the library's run does, where its name does not say it) leads the label.
    void report(const std::string& reference, double target, const std::string& note = {}) {
        const double library = median(library_);
        const double referenceTime = median(reference_);
        if (referenceTime <= 0) {
            return;
        }
        state_.counters["library_us"] = library * 1e6;
        state_.counters["reference_us"] = referenceTime * 1e6;
        state_.counters["ratio"] = library / referenceTime;
        const std::string lead = note.empty() ? std::string() : note + "; ";
        if (target > 0) {
            state_.counters["target"] = target;
            state_.SetLabel(lead + "reference: " + reference + "; target: ratio <= " + std::to_string(target).substr(0, 4));
        } else {
            state_.SetLabel(lead + "reference: " + reference + "; no target (shown for comparison)");
        }
    }

private:
    static double median(std::vector<double> samples) {
        if (samples.empty()) {
            return 0;
        }
        const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
        std::nth_element(samples.begin(), middle, samples.end());
        return *middle;
    }

    template <class Work>
    static double timed(Work& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    benchmark::State& state_;
    std::vector<double> library_;
    std::vector<double> reference_;
};

} // namespace orv::bench
