#!/usr/bin/python3
"""Times the write-back of two builds in pairs run in turn, in the folder
where P.col, big.raw and big.png are (see bench/RESULTS.md, "Reproduce").

Without pictures: each build's 4096 x 4096 write-back of big.png against its
own conversion of big.raw to a PNG, with the median of the ratios. With
pictures: each picture's write-back, one build against the other. Wall time
with a clock of microseconds (/usr/bin/time counts in hundredths) and CPU
time from the process's own usage; the load average before and after.
"""
import argparse
import os
import statistics
import subprocess
import time


def run(argv):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--code", default="auto", help="the write-back's --encode (default auto)")
    parser.add_argument("--palette", default="P.col", help="the write-back's palette (default P.col)")
    parser.add_argument("--nearest", action="store_true", help="the write-back with --nearest")
    parser.add_argument("new")
    parser.add_argument("old")
    parser.add_argument("pictures", nargs="*")
    args = parser.parse_args()
    builds = {"new": args.new, "old": args.old}
    median = statistics.median
    print("load average %.1f" % os.getloadavg()[0])
    for picture in args.pictures or ["big.png"]:
        runs = {name: [] for name in builds}
        for _ in range(args.pairs):
            for name, binary in builds.items():
                back = run([binary, "--raw", "--encode=" + args.code] + (["--nearest"] if args.nearest else []) +
                           ["-p", args.palette, "back.%s.raw" % name, picture])
                conversion = (0, 1, 1)
                if not args.pictures:
                    conversion = run([binary, "--format=png", "-p", "P.col", "4096", "4096", "16777216", "0", "1",
                                      "conversion.%s.png" % name, "big.raw"])
                runs[name].append((back, conversion))
        for name, pairs in runs.items():
            line = "%s %s: write-back wall %.1f ms, CPU %.1f ms" % (
                picture, name, median(b[1] for b, _ in pairs), median(b[2] for b, _ in pairs))
            if not args.pictures:
                ratios = [b[1] / c[1] for b, c in pairs]
                line += "; conversion wall %.1f ms, CPU %.1f ms; write-back / conversion %.2f (%.2f-%.2f)" % (
                    median(c[1] for _, c in pairs), median(c[2] for _, c in pairs), median(ratios), min(ratios),
                    max(ratios))
            statuses = {b[0] for b, _ in pairs}
            print(line + ("" if statuses == {0} else "; exit statuses %s" % sorted(statuses)))
    print("load average %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
