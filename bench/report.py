#!/usr/bin/env python3
"""Turns a benchmark run's results.json into RESULTS.md and the unpacking plot.

    /usr/bin/python3 bench/report.py RESULTS_JSON [OUTPUT_DIR]

bench/run calls it at the end; run it alone to redraw the report from a saved results.json.
"""
from __future__ import annotations

import json
import statistics
import sys
from pathlib import Path

from relay_profile import CATEGORIES
from timing import paired_ratio

TOOLS = (("ours", "ours"), ("unaligned", "ours, archive not page-aligned (the earlier layout)"), ("nsis", "NSIS"),
         ("cp", "cp -r"))
SIZE_GOAL = 0.1        # our overhead at most a tenth of NSIS's
UNPACK_CP_GOAL = 1.5   # large file, fixed cost set aside, against cp -r
PACK_CP_GOAL = 1.5
PACK_MEMORY_GOAL_BYTES = 64 * 1000 * 1000  # the stricter reading of "64 MB"
# The run starts one program at a time, so a 1-minute load average at or above this at the start of a timed
# step means that other work shared the machine.
QUIET_LOAD = 2.0
AGREEMENT = 0.15  # two runs on a loaded machine must agree this closely on every ratio
ANALYSIS = Path(__file__).resolve().parent / "analysis.md"


def seconds(value: float) -> str:
    if value < 1:
        return f"{value * 1000:.0f} ms"
    return f"{value:.2f} s"


def timing(entry: dict) -> str:
    return f"{seconds(entry['median'])} ({seconds(entry['min'])}-{seconds(entry['max'])})"


def mib(kib: int) -> str:
    return f"{kib / 1024:.1f} MiB"


def verdict(met: bool) -> str:
    return "met" if met else "**not met**"


def median_of(entry: dict, key: str = "times") -> float | None:
    """The median of a tool's rounds: elapsed ("times") or processor time ("cpu"); None where a run from
    before processor time was read has none."""
    values = entry.get(key)
    if values:
        return statistics.median(values)
    return entry["median"] if key == "times" else None


def paired(a: dict, b: dict, key: str = "times") -> float | None:
    """a / b as the median of the rounds' own ratios (the two ran side by side in each round); from the
    medians for a run that kept no rounds."""
    if a.get(key) and b.get(key) and len(a[key]) == len(b[key]):
        return paired_ratio(a[key], b[key])
    top, bottom = median_of(a, key), median_of(b, key)
    return top / bottom if top is not None and bottom else None


def less_fixed_ratio(unpack: dict, name: str, a: str, b: str, key: str = "times") -> float | None:
    """(a less its fixed cost) / (b less its fixed cost); cp -r has no fixed cost."""
    fixed = unpack["fixed"]

    def less(tool: str) -> float | None:
        value = median_of(unpack[name][tool], key)
        if value is None or tool == "cp":
            return value
        base = median_of(fixed[tool], key) if tool in fixed else None
        return None if base is None else value - base

    top, bottom = less(a), less(b)
    return top / bottom if top is not None and bottom else None


def ratios(results: dict) -> dict[str, float]:
    """Every ratio the run's conclusions rest on, by a name that two runs share: what item 'agreement'
    compares between runs. Elapsed-time ratios pair the rounds; ratios less the fixed cost are of medians."""
    labels = {p["name"]: p["label"] for p in results["payloads"]}
    unpack = results["unpack"]
    found: dict[str, float | None] = {}
    for name, entry in unpack.items():
        if name == "fixed":
            continue
        label = labels[name]
        for key, kind in (("times", "elapsed"), ("cpu", "processor")):
            found[f"unpack {label}: ours / NSIS, {kind}"] = paired(entry["ours"], entry["nsis"], key)
            found[f"unpack {label}: ours / NSIS less fixed costs, {kind}"] = less_fixed_ratio(
                unpack, name, "ours", "nsis", key)
            if "replay_ours" in entry:
                found[f"unpack {label}: ours / its calls' replay, less fixed costs, {kind}"] = less_fixed_ratio(
                    unpack, name, "ours", "replay_ours", key)
                found[f"unpack {label}: NSIS / its calls' replay, less fixed costs, {kind}"] = less_fixed_ratio(
                    unpack, name, "nsis", "replay_nsis", key)
        found[f"unpack {label}: ours / cp -r, elapsed"] = paired(entry["ours"], entry["cp"])
        found[f"unpack {label}: ours less fixed cost / cp -r, elapsed"] = less_fixed_ratio(unpack, name, "ours", "cp")
    for name, entry in results.get("pack", {}).items():
        if name == "makensis_default":
            continue
        for other, title in (("cp", "cp -r"), ("cp_sync", "cp -r, flushed"), ("makensis", "makensis")):
            found[f"pack {labels[name]}: sfxpack / {title}, elapsed"] = paired(entry["sfxpack"], entry[other])
    one = results.get("one_folder", {}).get("unpack")
    if one:
        found[f"unpack {results['one_folder']['label']}: ours / NSIS, elapsed (one round)"] = paired(
            one["ours"], one["nsis"])
    return {key: value for key, value in found.items() if value is not None}


def optional_ratio(value: float | None) -> str:
    return "" if value is None else f"{value:.2f}"


def spread_text(entry: dict, key: str = "spread") -> str:
    value = entry.get(key)
    return "" if value is None else f"{value:.0%}"


def processor_section(results: dict, labels: dict[str, str]) -> list[str]:
    """Processor time beside elapsed time, and how far the rounds scattered: the figures that a loaded
    machine moves least."""
    unpack = results["unpack"]
    if not any(entry.get("cpu") for entry in unpack["fixed"].values()):
        return []
    tools = [tool for tool in ("ours", "unaligned", "nsis", "replay_ours", "replay_nsis") if tool in unpack["fixed"]]
    names = {"ours": "ours", "unaligned": "unaligned", "nsis": "NSIS", "replay_ours": "our calls' replay",
             "replay_nsis": "NSIS's calls' replay"}
    lines = ["### Processor time and the spread of the rounds", "",
             "Each run's processor time is read from `/proc`: user and system time of the command's processes "
             "(the shell's own record, read before it is reaped, holds the Windows program's, which its parents "
             "reaped) plus what the prefix's wineserver spent meanwhile. The rounds run the tools in turn with the "
             "starting tool rotated, so none always runs first or after the same other one. Spread: the middle "
             "half of a tool's rounds (interquartile range) over their median. Ratios pair the rounds: the median "
             "of each round's own ratio.", "",
             "| Payload | " + " | ".join(f"{names[t]}: processor (spread) | elapsed spread" for t in tools) +
             " | ours / NSIS, processor | ours / NSIS, elapsed |",
             "|---|" + "---:|---:|" * len(tools) + "---:|---:|"]
    for name, entry in unpack.items():
        def cell(tool: str) -> str:
            processor = median_of(entry[tool], "cpu")
            shown = "" if processor is None else f"{seconds(processor)} ({spread_text(entry[tool], 'cpu_spread')})"
            return f"{shown} | {spread_text(entry[tool])}"

        cells = " | ".join(cell(tool) for tool in tools)
        lines.append(f"| {labels[name]} | {cells} | {optional_ratio(paired(entry['ours'], entry['nsis'], 'cpu'))} | "
                     f"{optional_ratio(paired(entry['ours'], entry['nsis']))} |")
    server = [median_of(entry["ours"], "server_cpu") for entry in unpack.values() if entry["ours"].get("server_cpu")]
    if server:
        lines += ["", f"Of our bundles' processor time the wineserver's part was {seconds(min(server))} to "
                  f"{seconds(max(server))} (medians per payload)."]
    return lines + [""]


def floor_section(results: dict, labels: dict[str, str]) -> list[str]:
    unpack = results["unpack"]
    if "replay_ours" not in unpack["fixed"]:
        return []
    lines = ["### The floor: each unpacker's own calls, replayed without it", "",
             "`programs/replay.c` makes the per-file calls of one unpacker, with its arguments and in its order, "
             "and nothing else: for ours `GetFileAttributesA` and, when missing, `CreateDirectoryA` for each "
             "folder a name passes through, `CreateFileA` (`GENERIC_WRITE`, no sharing, `CREATE_ALWAYS`, "
             "`FILE_ATTRIBUTE_NORMAL`), `WriteFile` in pieces of 128 KiB from the mapped bundle, `SetFileTime` "
             "(last write), `CloseHandle`, `SetFileAttributesA`; for NSIS what Wine's relay trace of the Debian "
             "stub shows: per folder `CreateDirectoryW` (and `GetFileAttributesW` where it exists) for every "
             "folder of the path and `SetCurrentDirectoryW`, per file `GetFileAttributesW` twice, `CreateFileW` "
             "(`GENERIC_WRITE`, `FILE_SHARE_READ`, `CREATE_ALWAYS`), `SetFilePointer` and `ReadFile` of a length "
             "word, `ReadFile` and `WriteFile` 32 KiB at a time through one buffer, `SetFileTime` (creation and "
             "last write), `CloseHandle`. It runs as its own process, timed as the bundles are, round by round "
             "with them; each figure is less that tool's fixed cost (the replay's: its run over `setup.exe` "
             "alone). A ratio of 1 means the unpacker costs no more than its calls do on this platform: the "
             "limit that its sequence of calls allows.", "",
             "| Payload | ours | our calls | ours / its calls | NSIS | NSIS's calls | NSIS / its calls | "
             "ours / its calls, processor | NSIS / its calls, processor | our calls / NSIS's calls |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    fixed = unpack["fixed"]
    for name, entry in unpack.items():
        if name == "fixed":
            continue

        def less(tool: str) -> float:
            return median_of(entry[tool]) - median_of(fixed[tool])

        def ratio(a: str, b: str, key: str = "times") -> str:
            return optional_ratio(less_fixed_ratio(unpack, name, a, b, key))

        lines.append(f"| {labels[name]} | {seconds(less('ours'))} | {seconds(less('replay_ours'))} | "
                     f"{ratio('ours', 'replay_ours')} | {seconds(less('nsis'))} | {seconds(less('replay_nsis'))} | "
                     f"{ratio('nsis', 'replay_nsis')} | {ratio('ours', 'replay_ours', 'cpu')} | "
                     f"{ratio('nsis', 'replay_nsis', 'cpu')} | {ratio('replay_ours', 'replay_nsis')} |")
    return lines + [""]


def agreement(current: dict[str, float], previous: dict[str, float]) -> list[tuple[str, float, float, float]]:
    """(ratio, this run's, the earlier run's, relative difference) for every ratio both runs have; the
    difference is taken against the smaller of the two, so that it reads the same whichever run came first."""
    rows = []
    for key, value in current.items():
        if key in previous:
            before = previous[key]
            smaller = min(abs(value), abs(before))
            # a ratio of zero (a difference too short for the clock) agrees only with zero
            difference = abs(value - before) / smaller if smaller else (0.0 if value == before else float("inf"))
            rows.append((key, value, before, difference))
    return rows


def agreement_section(results: dict) -> list[str]:
    lines = ["## 6. Agreement with the run before", ""]
    previous = results.get("previous_run")
    if not previous:
        return lines + ["No earlier run with recorded ratios was there to compare with.", ""]
    rows = agreement(results.get("ratios") or ratios(results), previous["ratios"])
    if not rows:
        return lines + ["The earlier run has none of this run's ratios.", ""]
    within = [row for row in rows if row[3] <= AGREEMENT]
    worst = max(rows, key=lambda row: row[3])
    same = previous.get("launcher_sha256") == results.get("launcher_sha256")
    lines += [f"Every ratio of this run beside the same ratio of the run of {previous['date']} "
              f"({'the same' if same else '**another**'} `launcher.exe`, by its SHA-256). "
              f"**{len(within)} of {len(rows)} agree within {AGREEMENT:.0%}**; the largest difference is "
              f"{worst[3]:.1%} ({worst[0]}). The difference is taken against the smaller of the two.", "",
              "| Ratio | this run | run before | difference | within 15% |", "|---|---:|---:|---:|---|"]
    for key, value, before, difference in rows:
        lines.append(f"| {key} | {value:.3f} | {before:.3f} | {difference:.1%} | "
                     f"{'yes' if difference <= AGREEMENT else '**no**'} |")
    return lines + [""]


def size_section(results: dict, labels: dict[str, str]) -> list[str]:
    size = results["size"]
    lines = ["## 1. Size", "",
             f"`launcher.exe` without an archive: **{size['launcher']:,} bytes**. Overhead is the bundle's size "
             "less the bytes of the files it carries (names, per-file records, the program itself). NSIS: "
             "Debian's makensis, its default stub, `SetCompress off`.", "",
             "| Payload | Files | Payload bytes | Our bundle | Our overhead | NSIS bundle | NSIS overhead | "
             "Ours / NSIS | Goal (at most 1/10) |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
    payloads = {p["name"]: p for p in results["payloads"]}
    for name, entry in size["payloads"].items():
        ratio = entry["ours_overhead"] / entry["nsis_overhead"]
        lines.append(f"| {labels[name]} | {payloads[name]['files']:,} | {payloads[name]['bytes']:,} | "
                     f"{entry['ours_bundle']:,} | {entry['ours_overhead']:,} | {entry['nsis_bundle']:,} | "
                     f"{entry['nsis_overhead']:,} | {ratio:.3f} | {verdict(ratio <= SIZE_GOAL)} |")
    return lines + [""]


def unpack_section(results: dict, labels: dict[str, str]) -> list[str]:
    unpack = results["unpack"]
    fixed = unpack["fixed"]
    runs = results["runs"]

    def less_fixed(name: str, tool: str) -> float:
        return unpack[name][tool]["median"] - fixed[tool]["median"]

    lines = ["## 2. Unpacking under Wine", "",
             f"Whole processes, {runs} rounds after one warm-up, each round every tool once with the starting "
             "tool rotated; median (min-max) of elapsed time. Each run "
             "unpacks into an empty target directory (ours: the directory as the command tail; NSIS: `/S /D=`; "
             "both reach it through a drive letter of Wine's that maps the scratch folder, so the path needs no "
             "quotes wherever the checkout is), "
             "page cache warm, writes flushed before (not during) each run. All Windows programs share one "
             "Wine prefix and a persistent wineserver, on an Xvfb screen; Wine's X11 driver is told that no window "
             "manager runs (`Managed=N`), since Xvfb has none and Wine would otherwise wait 2 s for one each time "
             "the progress window is hidden. *Unaligned* is for comparison, not what sfxpack makes: the "
             "same bundle with its resource section closed up to the section in front of it (see below).", "",
             "| Payload | ours | unaligned | NSIS | cp -r | ours / cp -r | ours / NSIS |",
             "|---|---|---|---|---|---:|---:|"]
    for name, entry in unpack.items():
        cells = " | ".join(timing(entry[tool]) for tool in ("ours", "unaligned", "nsis", "cp"))
        if name == "fixed":
            lines.append(f"| {labels[name]} (the fixed cost) | {cells} | | |")
            continue
        ours, nsis, cp = entry["ours"], entry["nsis"], entry["cp"]
        lines.append(f"| {labels[name]} | {cells} | {ours['median'] / cp['median']:.2f} | "
                     f"{ours['median'] / nsis['median']:.2f} |")
    lines += ["", "The same medians less each tool's own fixed cost (its row above; cp -r has none), so that only "
              "the unpacking itself is compared: NSIS like for like (stored, its CRC check off), and cp -r.", "",
              "| Payload | ours | unaligned | NSIS | cp -r | ours / NSIS | ours / cp -r | unaligned / cp -r | "
              "NSIS / cp -r |",
              "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name in unpack:
        if name == "fixed":
            continue
        cp = unpack[name]["cp"]["median"]
        ours, unaligned, nsis = less_fixed(name, "ours"), less_fixed(name, "unaligned"), less_fixed(name, "nsis")
        lines.append(f"| {labels[name]} | {seconds(ours)} | {seconds(unaligned)} | {seconds(nsis)} | {seconds(cp)} | "
                     f"{ours / nsis:.2f} | {ours / cp:.2f} | {unaligned / cp:.2f} | {nsis / cp:.2f} |")
    lines += ["", "The fixed cost is a bundle of `setup.exe` alone: starting and ending a Wine process, for ours also "
              "the 300 + 100 ms of window pumping that the launcher does by design.", "",
              "Why *unaligned*: Wine maps an image section straight from the file only when the section starts on "
              "a page boundary of the file, and otherwise reads the whole section into memory while the process "
              "loads, before the launcher runs. sfxpack therefore starts the resource section, and so an archive "
              "of 1 MiB or more, on a 4 KiB boundary of the file. `bench/pe_layout.py` takes that padding out "
              "again (the image in memory is unchanged), giving the layout the linker's 512-byte file alignment "
              "leaves, to show what the boundary wins; bundles of smaller archives are the same in both "
              "columns.", ""]
    return lines + processor_section(results, labels) + floor_section(results, labels) + one_folder_lines(results)


def warmups(count: int) -> str:
    return {0: "no warm-up (the step before warmed Wine)", 1: "after one warm-up"}.get(count, f"after {count} warm-ups")


def one_folder_lines(results: dict) -> list[str]:
    one = results.get("one_folder")
    if not one or "unpack" not in one:
        return []
    unpack, fixed = one["unpack"], results["unpack"]["fixed"]
    ours, nsis = (unpack[tool]["median"] - fixed[tool]["median"] for tool in ("ours", "nsis"))
    cp = unpack["cp"]["median"]
    return ["### The same small files in one folder", "",
            f"{one['label']}, unpacked only, {one['runs']} runs, {warmups(one['warmup'])}, otherwise timed as "
            f"above (step: {seconds(one['step_seconds'])}). Under Wine, one "
            f"folder of {one['files'] - 1:,} new names measures Wine's own quadratic name look-up (it scans the "
            "folder for each new name, to match it without regard to case), for ours and NSIS alike; it is not "
            "something Windows does, and the native cp -r does not pay it. The tables above spread the same files "
            "over folders, as products do.", "",
            "| Payload | ours | NSIS | cp -r | ours less fixed cost | NSIS less fixed cost | ours / NSIS | "
            "ours / cp -r |",
            "|---|---|---|---|---:|---:|---:|---:|",
            f"| {one['label']} | {timing(unpack['ours'])} | {timing(unpack['nsis'])} | {timing(unpack['cp'])} | "
            f"{seconds(ours)} | {seconds(nsis)} | {ours / nsis:.2f} | {ours / cp:.2f} |", ""]


def pack_section(results: dict, labels: dict[str, str]) -> list[str]:
    pack = results["pack"]
    lines = ["## 3. Packing", "",
             f"{results['runs']} rounds after one warm-up, timed as the unpacking, median (min-max); output on the "
             "same disk, "
             "writes flushed before each run. Peak memory: one more run under `/usr/bin/time -v` "
             "(maximum resident set size). makensis with `SetDatablockOptimize off` (see below). sfxpack "
             "flushes the bundle to disk before renaming it into place, so that a crash never leaves a torn "
             "bundle under the final name; cp -r and makensis do not flush, so *cp -r, flushed* (the copy "
             "followed by `sync -f` on it) is the like-for-like reference.", "",
             "| Payload | sfxpack create | cp -r | cp -r, flushed | makensis | sfxpack / cp -r | "
             "sfxpack / cp -r, flushed | sfxpack / makensis | peak memory sfxpack | makensis | cp -r |",
             "|---|---|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for name, entry in pack.items():
        if name == "makensis_default":
            continue
        ours, cp, flushed, nsis = entry["sfxpack"], entry["cp"], entry["cp_sync"], entry["makensis"]
        lines.append(f"| {labels[name]} | {timing(ours)} | {timing(cp)} | {timing(flushed)} | {timing(nsis)} | "
                     f"{ours['median'] / cp['median']:.2f} | {ours['median'] / flushed['median']:.2f} | "
                     f"{ours['median'] / nsis['median']:.2f} | "
                     f"{mib(ours['peak_rss_kib'])} | {mib(nsis['peak_rss_kib'])} | {mib(cp['peak_rss_kib'])} |")
    memory_rows = [row for row in results.get("scale", []) if "makensis_peak_rss_kib" in row]
    for row in memory_rows:
        lines.append(f"| {row['label']} (from the scale step, one run) | {seconds(row['pack_seconds'])} | | | "
                     f"{seconds(row['makensis_seconds'])} | | | | {mib(row['pack_peak_rss_kib'])} | "
                     f"{mib(row['makensis_peak_rss_kib'])} | |")
    default = pack.get("makensis_default")
    if default:
        lines += ["", f"makensis with its default `SetDatablockOptimize on`, which compares every new file with every "
                  f"earlier one of the same size, took **{seconds(default['seconds'])}** (one run, peak "
                  f"{mib(default['peak_rss_kib'])}) for {labels[default['payload']]}: it grows with the square of "
                  "the file count, so the tables use it switched off (our packer does not search for duplicates "
                  "either)."]
    return lines + [""]


def scale_section(results: dict) -> list[str]:
    scale = results.get("scale")
    if not scale:
        return ["## 4. Scale", "", "Not run (`--skip-scale`).", ""]
    lines = ["## 4. Scale", "",
             "One file of the given size (decimal units) plus `setup.exe`, packed by sfxpack and unpacked by the "
             "bundle into a target directory under Wine, then compared byte for byte. The run stops at the first "
             "size that cannot be packed or unpacked.", "",
             "Sizes that sfxpack refuses (its limit: an archive of at most 1.5 GiB) are packed by a copy of "
             "sfxpack built from the same sources with only that limit lifted, since whether the launcher could "
             "carry them is what this step measures.", "",
             "| Payload | sfxpack | packing | peak memory | unpack under Wine | outcome |",
             "|---|---|---:|---:|---:|---|"]
    for row in scale:
        pack = seconds(row["pack_seconds"]) if "pack_seconds" in row else ""
        memory = mib(row["pack_peak_rss_kib"]) if "pack_peak_rss_kib" in row else ""
        unpack = seconds(row["unpack_seconds"]) if "unpack_seconds" in row else ""
        packer = "refuses it; packed with the limit lifted" if "refused" in row else "packs it"
        outcome = row["outcome"] + (f": `{row['message']}`" if "message" in row else "")
        lines.append(f"| {row['label']} | {packer} | {pack} | {memory} | {unpack} | {outcome} |")
    refused = [row for row in scale if "refused" in row]
    if refused:
        lines += ["", f"sfxpack's message: `{refused[0]['refused']}`"]
    unpacked = [row for row in scale if row["outcome"] == "unpacked"]
    failed = [row for row in scale if row["outcome"] != "unpacked"]
    found = f"largest unpacked: **{unpacked[-1]['label']}**" if unpacked else "no size unpacked"
    if failed:
        found += f"; first that did not: {failed[0]['label']} ({failed[0]['outcome']})"
    own = [row for row in unpacked if "refused" not in row]
    found += (f"; largest that sfxpack itself packs, unpacked: **{own[-1]['label']}**" if own else
              "; sfxpack itself packed none of these sizes")
    return lines + ["", f"Limit found: {found}.", ""]


def profile_section(results: dict, labels: dict[str, str]) -> list[str]:
    profile = results.get("profile")
    if not profile:
        return []
    categories = profile["categories"]
    functions = profile["functions"]
    total = profile["corrected_total"]
    overhead = profile["overhead_per_call"]
    untraced = results["unpack"][profile["payload"]]["ours"]["median"] - results["unpack"]["fixed"]["ours"]["median"]
    lines = ["## 5. Where the time goes", "",
             f"One unpack of {labels[profile['payload']]} into a target directory, traced with Wine's `+relay` "
             "(only the bundle's own calls of the functions below); `perf` stamps each trace line with the "
             "kernel's clock as it is written, and each call's time from entry to return is summed per function. "
             f"The trace's own cost, {overhead * 1e6:.1f} µs per call as measured on `IsDBCSLeadByte` (a table "
             "look-up, so its own share reads as zero), is taken off every call and every gap between calls. "
             f"Traced span {seconds(profile['traced_span'])}, {seconds(total)} once the trace's cost is taken off; "
             f"untraced, the same unpack less the fixed cost takes {seconds(untraced)} (section 2), so the trace "
             "still inflates what it measures and the shares are the figures to read.", "",
             "| Where | Functions | Calls | Time per call | Time | Share |", "|---|---|---:|---:|---:|---:|"]
    members: dict[str, list[str]] = {}
    for function in functions:
        members.setdefault(_category_of(function), []).append(function)
    for name, entry in sorted(categories.items(), key=lambda item: -item[1]["seconds"]):
        share = entry["seconds"] / total if total else 0
        calls = f"{entry['calls']:,}" if entry["calls"] else ""
        per_call = f"{entry['seconds'] / entry['calls'] * 1e6:.1f} µs" if entry["calls"] else ""
        names = ", ".join(f"`{f}`" for f in members.get(name, []))
        lines.append(f"| {name} | {names} | {calls} | {per_call} | {seconds(entry['seconds'])} | {share:.0%} |")
    return lines + [""]


def _category_of(function: str) -> str:
    return CATEGORIES.get(function, "other calls")


def goals_section(results: dict, labels: dict[str, str]) -> list[str]:
    unpack, fixed = results["unpack"], results["unpack"]["fixed"]
    names = [p["name"] for p in results["payloads"] if p["name"] != "fixed"]
    size = results["size"]["payloads"]
    worst_size = max(size[name]["ours_overhead"] / size[name]["nsis_overhead"] for name in size)
    slower = [labels[n] for n in names if unpack[n]["ours"]["median"] >= unpack[n]["nsis"]["median"]]
    large = names[0]
    large_ratio = (unpack[large]["ours"]["median"] - fixed["ours"]["median"]) / unpack[large]["cp"]["median"]
    unaligned_ratio = ((unpack[large]["unaligned"]["median"] - fixed["unaligned"]["median"]) /
                       unpack[large]["cp"]["median"])
    nsis_less_fixed = {n: unpack[n]["nsis"]["median"] - fixed["nsis"]["median"] for n in names}
    slower_less_fixed = [labels[n] for n in names
                         if unpack[n]["ours"]["median"] - fixed["ours"]["median"] >= nsis_less_fixed[n]]
    pack = results["pack"]
    pack_ratios = {n: pack[n]["sfxpack"]["median"] / pack[n]["cp"]["median"] for n in names}
    sync_ratios = {n: pack[n]["sfxpack"]["median"] / pack[n]["cp_sync"]["median"] for n in names}
    memory_rows = [row for row in results.get("scale", []) if "makensis_peak_rss_kib" in row]
    lines = ["## Goals", "", "| Goal | Measured | Verdict |", "|---|---|---|",
             f"| overhead at most 1/10 of NSIS's, every payload | worst ours / NSIS {worst_size:.3f} | "
             f"{verdict(worst_size <= SIZE_GOAL)} |",
             f"| unpacking faster than NSIS on every payload | slower on: {', '.join(slower) or 'none'} "
             f"(each less its fixed cost: {', '.join(slower_less_fixed) or 'none'}) | {verdict(not slower)} |",
             f"| large file within {UNPACK_CP_GOAL} x cp -r, fixed cost aside | {large_ratio:.2f} x "
             f"(unaligned: {unaligned_ratio:.2f} x) | {verdict(large_ratio <= UNPACK_CP_GOAL)} |",
             "| packing within 1.5 x cp -r | " + ", ".join(f"{labels[n]} {r:.2f} x" for n, r in pack_ratios.items()) +
             " (against cp -r flushed to disk: " +
             ", ".join(f"{sync_ratios[n]:.2f} x" for n in names) +
             f") | {verdict(all(r <= PACK_CP_GOAL for r in pack_ratios.values()))} |"]
    for row in memory_rows:
        lines.append(f"| packing peak memory under 64 MB for {row['label']} | {mib(row['pack_peak_rss_kib'])} | "
                     f"{verdict(row['pack_peak_rss_kib'] * 1024 < PACK_MEMORY_GOAL_BYTES)} |")
    scale = results.get("scale")
    if scale:
        unpacked = [row for row in scale if row["outcome"] == "unpacked"]
        own = [row["label"] for row in unpacked if "refused" not in row]
        lines.append(f"| largest payload found and set as the packer's limit | largest unpacked: "
                     f"{unpacked[-1]['label'] if unpacked else 'none'}; largest sfxpack packs: "
                     f"{own[-1] if own else 'none'}, unpacked | see section 4 |")
    return lines + [""]


def machine_section(results: dict) -> list[str]:
    m = results["machine"]
    timer = f", {m['hyperfine']}" if "hyperfine" in m else ""  # runs before the timer of our own used it
    return [f"Measured {results['date']} on {m['cpu']}, {m['cores']} cores, {m['memory']} memory, {m['os']} "
            f"(kernel {m['kernel']}), scratch on {m['filesystem']}; {m['wine']}{timer}, makensis "
            f"{m['makensis']}. {load_sentence(results)} All ratios come from this one run; section 6 sets them "
            "beside the run before.", ""]


def load_sentence(results: dict) -> str:
    load = results.get("load")
    if not load:  # a run from before the load was read at each step
        return f"Load average at the end {results['machine']['load']}."

    def triple(values: list[float]) -> str:
        return " ".join(f"{v:.2f}" for v in values)

    steps = load["timed_steps"]
    text = (f"Load average (1, 5, 15 minutes) at the start {triple(load['start'])}, at the end "
            f"{triple(load['end'])}; 1-minute load at the start of each timed step: " +
            ", ".join(f"{name} {value:.2f}" for name, value in steps.items()) + ".")
    highest = max(steps.values())
    if highest < QUIET_LOAD:
        return text + (f" Nothing else was running: that load stayed below {QUIET_LOAD:g} at every timed step, "
                       "and the run itself starts one program at a time.")
    return text + (f" **Other work was running**: that load reached {highest:.2f} (at or above {QUIET_LOAD:g}, "
                   "more than the run's one program at a time), so single runs vary: compare the medians.")


def write_plot(results: dict, labels: dict[str, str], path: Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = [p["name"] for p in results["payloads"] if p["name"] != "fixed"]
    unpack = results["unpack"]
    figure, axes = plt.subplots(figsize=(9, 5), dpi=100)
    width = 0.2
    colours = {"ours": "#1f77b4", "unaligned": "#9ecae1", "nsis": "#d62728", "cp": "#7f7f7f"}
    for index, (tool, label) in enumerate(TOOLS):
        medians = [unpack[n][tool]["median"] for n in names]
        lows = [unpack[n][tool]["median"] - unpack[n][tool]["min"] for n in names]
        highs = [unpack[n][tool]["max"] - unpack[n][tool]["median"] for n in names]
        positions = [i + (index - 1.5) * width for i in range(len(names))]
        bars = axes.bar(positions, medians, width, yerr=[lows, highs], capsize=3, label=label,
                        color=colours[tool])
        axes.bar_label(bars, labels=[seconds(m) for m in medians], fontsize=7, padding=2)
    fixed = unpack["fixed"]["ours"]["median"]
    axes.axhline(fixed, color=colours["ours"], linestyle="--", linewidth=0.8,
                 label=f"ours, fixed cost ({seconds(fixed)})")
    axes.set_xticks(range(len(names)), [labels[n] for n in names])
    axes.set_yscale("log")
    axes.set_ylabel("unpacking time, whole process (s, log scale)")
    axes.set_title(f"Unpacking into a target directory under Wine ({results['date']})", fontsize=10)
    axes.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)


def write_report(results: dict, markdown: Path, plot: Path) -> None:
    labels = {p["name"]: p["label"] for p in results["payloads"]}
    lines = ["# Benchmarks: our launcher and packer against NSIS and cp -r", "",
             "Written by `bench/run` (do not edit by hand: rerun it). "
             + ("**Smoke run on tiny payloads: the figures mean nothing.**" if results["mode"] == "smoke" else ""),
             ""]
    lines += machine_section(results)
    lines += goals_section(results, labels)
    lines += size_section(results, labels)
    lines += unpack_section(results, labels)
    lines += [f"![Unpacking time per payload]({plot.name})", ""]
    lines += pack_section(results, labels)
    lines += scale_section(results)
    lines += profile_section(results, labels)
    lines += agreement_section(results)
    if ANALYSIS.is_file() and results["mode"] == "full":
        lines += [ANALYSIS.read_text().rstrip(), ""]
    markdown.write_text("\n".join(lines))
    write_plot(results, labels, plot)


def main(argv: list[str]) -> int:
    if not argv or len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    source = Path(argv[0])
    output = Path(argv[1]) if len(argv) == 2 else source.parent
    write_report(json.loads(source.read_text()), output / "RESULTS.md", output / "unpack.png")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
