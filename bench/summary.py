#!/usr/bin/env python3
"""Prints one table of the benchmarks' ratios from their JSON output (--benchmark_out).

Each benchmark reports library_us, reference_us, ratio and target counters (PairedBench.h);
with repetitions the medians are used. The older-page merge must also grow less than 2x from
10k to 100k held messages.
"""
import json
import sys

GROWTH = {"BM_MergeOlderPage": 2.0}


def rows(paths):
    for path in paths:
        # A benchmark binary whose filter matched nothing leaves an empty file.
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, json.JSONDecodeError):
            continue
        runs = data.get("benchmarks", [])
        medians = [r for r in runs if r.get("aggregate_name") == "median"]
        chosen = medians if medians else [r for r in runs if r.get("run_type", "iteration") == "iteration"]
        for r in chosen:
            if "ratio" in r:
                yield r


def main(paths):
    table = list(rows(paths))
    if not table:
        print("no benchmark results")
        return 0
    print()
    print(f"{'benchmark':<42} {'library':>12} {'reference':>12} {'ratio':>7} {'target':>7}  verdict")
    failed = 0
    times = {}
    for r in table:
        name = r.get("run_name", r["name"])
        target = r.get("target")
        if target:
            ok = r["ratio"] <= target
            verdict = "meets" if ok else "MISSES"
            failed += 0 if ok else 1
            target_text = f"{target:.2f}"
        else:
            verdict, target_text = "-", "-"
        print(f"{name:<42} {r['library_us']:>10.1f}us {r['reference_us']:>10.1f}us {r['ratio']:>7.2f} "
              f"{target_text:>7}  {verdict}")
        parts = name.split("/")
        arg = parts[1] if len(parts) > 1 else ""
        times.setdefault(parts[0], {})[arg] = r["library_us"]
    for base, limit in GROWTH.items():
        points = times.get(base, {})
        if "10000" in points and "100000" in points and points["10000"] > 0:
            growth = points["100000"] / points["10000"]
            ok = growth <= limit
            failed += 0 if ok else 1
            print(f"{base + ' growth 10k->100k':<42} {points['100000']:>10.1f}us {points['10000']:>10.1f}us "
                  f"{growth:>7.2f} {limit:>7.2f}  {'meets' if ok else 'MISSES'}")
    print(f"\n{failed} target(s) missed" if failed else "\nevery target met")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
