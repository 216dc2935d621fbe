#!/usr/bin/env python3
"""Measures our launcher and packer against NSIS and cp -r, on the same payloads, in one run.

Steps, in order: payloads and bundles, size, unpacking under Wine, packing, scale, where the time goes,
report. Any step that breaks stops the run with a message naming it and a non-zero exit.
Usually started through bench/run, which installs and builds what this needs.
"""
from __future__ import annotations

import argparse
import datetime
import hashlib
import json
import os
import platform
import pwd
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

BENCH = Path(__file__).resolve().parent
REPO = BENCH.parent
sys.path.insert(0, str(BENCH))

import payloads as pl  # noqa: E402
import pe_layout  # noqa: E402
import relay_profile  # noqa: E402
import report  # noqa: E402
from timing import c_locale, interleaved, parse_time_verbose, peak_memory  # noqa: E402
from winenv import BenchError, WineSession  # noqa: E402

GB = 1000 ** 3
MB = 1000 ** 2
# A file that leaves the archive just under sfxpack's limit of 1.5 GiB: the largest bundle it makes.
AT_THE_LIMIT = 3 * 2 ** 29 - 8 * 1024
# The one-folder payload costs minutes a run under Wine (ours about 1.5, NSIS about 4.5) and is shown once:
# one round, and no warm-up, since the unpacking step before it has warmed Wine and these files are fresh in
# the page cache.
ONE_FOLDER_RUNS = 1
# The unpacking table's tools: the bundles, the native copy, and the two replays of the bundles' own calls.
UNPACK_TOOLS = ("ours", "unaligned", "nsis", "cp", "replay_ours", "replay_nsis")
# The steps whose figures are times: the machine's load is read at the start of each of them.
TIMED_STEPS = ("unpacking", "unpacking into one folder", "where the time goes", "scale", "packing")
# What the launcher's exit codes without a message box mean (launcher/exit_codes.h).
LAUNCHER_EXITS = {2: "setup.exe could not be started", 3: "the target folder could not be entered"}


def log(message: str) -> None:
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", flush=True)


class Bench:
    def __init__(self, args):
        self.smoke = args.smoke
        self.runs = args.runs
        self.warmup = 1
        self.scratch = Path(args.scratch).resolve()
        self.results_dir = Path(args.results).resolve()
        self.launcher = Path(os.environ.get("LAUNCHER_EXE", REPO / "build/launcher.exe")).resolve()
        self.sfxpack = Path(os.environ.get("SFXPACK", REPO / "build/sfxpack")).resolve()
        self.scale_sizes = args.scale_sizes
        self.memory_size = args.scale_sizes[0] if self.smoke else GB  # where the packer's memory goal is read
        self.payload_root = self.scratch / "payloads"
        self.bundles = self.scratch / "bundles"
        self.target = self.scratch / "target"
        self.specs = pl.standard_payloads(self.smoke)
        self.fixed = pl.fixed_cost_payload()
        self.one_folder = pl.one_folder_payload(self.smoke)
        self.folders: dict[str, Path] = {}
        self.results: dict = {"mode": "smoke" if self.smoke else "full", "runs": self.runs}
        self.host_env = c_locale(os.environ)
        self.previous = _previous_run(Path(args.compare) if args.compare else self.results_dir / "results.json")

    # ---- helpers -------------------------------------------------------------------------------------

    def check(self, argv: list[str], what: str, timeout: float = 1800, **kwargs) -> subprocess.CompletedProcess:
        """Runs a host program that must succeed."""
        try:
            finished = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)
        except subprocess.TimeoutExpired:
            raise BenchError(f"{what}: still running after {timeout:.0f} s, stopped")
        if finished.returncode != 0:
            detail = (finished.stderr or finished.stdout).strip().splitlines()[:4]
            raise BenchError(f"{what} failed (exit {finished.returncode}): {' / '.join(detail)}")
        return finished

    def ours(self, spec_name: str) -> Path:
        return self.bundles / f"ours-{spec_name}.exe"

    def unaligned(self, spec_name: str) -> Path:
        return self.bundles / f"unaligned-{spec_name}.exe"

    def nsis(self, spec_name: str) -> Path:
        return self.bundles / f"nsis-{spec_name}.exe"

    def pack_ours(self, payload: Path, output: Path) -> list[str]:
        return [str(self.sfxpack), "create", "--quiet", "--stub", str(self.launcher), "-o", str(output),
                str(payload)]

    def pack_nsis(self, payload: Path, output: Path) -> list[str]:
        return ["makensis", "-V1", f"-DPAYLOAD={payload}", f"-DOUTFILE={output}",
                str(BENCH / "nsis/bundle.nsi")]

    def fresh_target(self) -> str:
        """The untimed step before every run: an empty target, and earlier writes flushed."""
        quoted = shlex.quote(str(self.target))
        return f"rm -rf {quoted} && mkdir -p {quoted} && sync"

    def verify_unpacked(self, payload: Path, what: str) -> None:
        problems = pl.tree_differences(payload, self.target)
        if problems:
            raise BenchError(f"{what} did not unpack the payload: {'; '.join(problems)}")

    # ---- steps ---------------------------------------------------------------------------------------

    def step_tools(self) -> None:
        for tool, hint in ((self.launcher, "scripts/build makes it"), (self.sfxpack, "scripts/build makes it")):
            if not tool.is_file():
                raise BenchError(f"{tool} is missing ({hint}, or set LAUNCHER_EXE and SFXPACK)")
        for tool in ("makensis", "perf", "i686-w64-mingw32-gcc"):
            if shutil.which(tool) is None:
                raise BenchError(f"{tool} is not installed (scripts/install-deps all installs it)")
        if not Path("/usr/bin/time").is_file():
            raise BenchError("/usr/bin/time is not installed (scripts/install-deps all installs it)")
        tools = self.scratch / "tools"
        tools.mkdir(parents=True, exist_ok=True)
        self.setup_exe = tools / "setup.exe"
        self.replay_exe = tools / "replay.exe"
        for program, what in ((self.setup_exe, "the stand-in setup.exe"), (self.replay_exe, "the calls' replay")):
            self.check(["i686-w64-mingw32-gcc", "-Os", "-s", "-nostdlib", "-mwindows", "-Wl,-e,_Start@0",
                        "-Wall", "-Wextra", "-Werror", "-o", str(program),
                        str(BENCH / "programs" / program.with_suffix(".c").name), "-lkernel32"],
                       f"building {what}", env=self.host_env)

    def make_bundles(self, spec, unaligned: bool) -> None:
        """The payload of `spec`, our bundle of it (verified), with `unaligned` its closed-up copy, and NSIS's."""
        folder = pl.ensure_payload(spec, self.payload_root, self.setup_exe)
        self.folders[spec.name] = folder
        self.check(self.pack_ours(folder, self.ours(spec.name)), f"sfxpack create for {spec.name}",
                   env=self.host_env)
        self.check([str(self.sfxpack), "verify", str(self.ours(spec.name))], f"sfxpack verify {spec.name}",
                   env=self.host_env)
        if unaligned:
            pe_layout.close_up_resources(self.ours(spec.name), self.unaligned(spec.name))
        self.check(self.pack_nsis(folder, self.nsis(spec.name)), f"makensis for {spec.name}")
        log(f"payload {spec.name} ({spec.label}): bundles made")

    def step_payloads_and_bundles(self) -> None:
        self.bundles.mkdir(parents=True, exist_ok=True)
        for spec in [self.fixed, *self.specs]:
            self.make_bundles(spec, unaligned=True)
        self.results["payloads"] = [
            {"name": s.name, "label": s.label, "files": len(pl.payload_files(self.folders[s.name])),
             "bytes": pl.payload_bytes(self.folders[s.name])} for s in [self.fixed, *self.specs]]

        # Only unpacked, by ours, NSIS and cp -r: not part of the size, packing or unaligned comparisons.
        spec = self.one_folder
        self.make_bundles(spec, unaligned=False)
        folder = self.folders[spec.name]
        self.results["one_folder"] = {"name": spec.name, "label": spec.label,
                                      "files": len(pl.payload_files(folder)), "bytes": pl.payload_bytes(folder)}

    def step_size(self) -> None:
        sizes = {"launcher": self.launcher.stat().st_size, "nsis_stub_note": "zlib stub, SetCompress off"}
        per_payload = {}
        for entry in self.results["payloads"]:
            name = entry["name"]
            ours = self.ours(name).stat().st_size
            nsis = self.nsis(name).stat().st_size
            per_payload[name] = {"ours_bundle": ours, "ours_overhead": ours - entry["bytes"],
                                 "nsis_bundle": nsis, "nsis_overhead": nsis - entry["bytes"]}
            log(f"size {name}: ours +{ours - entry['bytes']} B, NSIS +{nsis - entry['bytes']} B")
        sizes["payloads"] = per_payload
        self.results["size"] = sizes

    def step_job(self, wine: WineSession) -> None:
        """Both bundles of the fixed payload do the whole job: run setup.exe from a temporary folder, remove it."""
        temp = wine.prefix / "drive_c/users" / pwd.getpwuid(os.getuid()).pw_name / "Temp"
        outcome = {}
        for tool, argv in (("ours", [str(self.ours("fixed"))]), ("nsis", [str(self.nsis("fixed")), "/S"])):
            before = set(os.listdir(temp)) if temp.is_dir() else set()
            status = wine.run(["wine", *argv], what=f"{tool} bundle without a target")
            after = set(os.listdir(temp)) if temp.is_dir() else set()
            if status != 0:
                raise BenchError(f"the {tool} bundle without a target exited {status}, not setup.exe's 0")
            if after - before:
                raise BenchError(f"the {tool} bundle left {sorted(after - before)} in {temp}")
            outcome[tool] = "ran setup.exe, removed its folder"
        self.results["job"] = outcome

    def unpack_commands(self, wine: WineSession, spec_name: str, tools: tuple[str, ...]) -> dict[str, str]:
        """The shell commands that unpack one payload into the target, per tool. The target reaches the
        bundles through the scratch drive: the launcher takes its whole command tail as the folder, so the
        folder must need no quotes, wherever the checkout is."""
        target = wine.dos(self.target)
        ours = self.ours(spec_name)
        every = {
            "ours": lambda: wine.command([str(ours), target]),
            "unaligned": lambda: wine.command([str(self.unaligned(spec_name)), target]),
            "nsis": lambda: wine.command([str(self.nsis(spec_name)), "/S", f"/D={target}"]),
            "cp": lambda: shlex.join(["cp", "-r", f"{self.folders[spec_name]}/.", str(self.target)]),
            "replay_ours": lambda: wine.command([str(self.replay_exe), "ours", wine.dos(ours),
                                                 str(self.archive_offset(ours)), target]),
            "replay_nsis": lambda: wine.command([str(self.replay_exe), "nsis", wine.dos(ours),
                                                 str(self.archive_offset(ours)), target]),
        }
        return {tool: every[tool]() for tool in tools}

    def archive_offset(self, bundle: Path) -> int:
        return pe_layout.archive_span(bundle)[0]

    def failure(self, wine: WineSession):
        """What a bundle's exit status means, with the folder it was given (as the bundle saw it and on disk)."""
        def meaning(tool: str, status: int) -> str:
            folder = f"{wine.dos(self.target)} ({self.target})"
            if tool in ("ours", "unaligned") and status in LAUNCHER_EXITS:
                return f"{LAUNCHER_EXITS[status]}: {folder}"
            if tool != "cp":
                return f"unpacking into the target folder {folder} failed"
            return ""
        return meaning

    def timed_unpack(self, wine: WineSession, spec, tools: tuple[str, ...], runs: int, warmup: int) -> dict:
        folder = self.folders[spec.name]
        timings = interleaved(self.unpack_commands(wine, spec.name, tools), self.fresh_target(), runs, warmup,
                              wine.env, server_pid=wine.server_pid, failure=self.failure(wine),
                              after_last=lambda tool: self.verify_unpacked(folder, f"{tool} on {spec.name}"))
        for tool, timing in timings.items():
            log(f"unpack {spec.name} {tool}: {timing.median:.3f} s ({timing.low:.3f}-{timing.high:.3f}), "
                f"processor {statistics.median(timing.cpu):.3f} s")
        return {tool: timing.as_dict() for tool, timing in timings.items()}

    def step_unpack(self, wine: WineSession) -> None:
        unpack = {}
        for spec in [self.fixed, *self.specs]:
            unpack[spec.name] = self.timed_unpack(wine, spec, UNPACK_TOOLS, self.runs, self.warmup)
        pl.remove_tree(self.target)
        self.results["unpack"] = unpack

    def step_unpack_one_folder(self, wine: WineSession) -> None:
        spec = self.one_folder
        runs = min(self.runs, ONE_FOLDER_RUNS)
        started = time.monotonic()
        timings = self.timed_unpack(wine, spec, ("ours", "nsis", "cp"), runs, 0)
        pl.remove_tree(self.target)
        self.results["one_folder"] |= {"runs": runs, "warmup": 0, "step_seconds": time.monotonic() - started,
                                       "unpack": timings}

    def step_pack(self) -> None:
        pack = {}
        output = self.scratch / "pack-output"
        quoted = shlex.quote(str(output))
        for spec in self.specs:
            folder = self.folders[spec.name]
            copy = ["cp", "-r", f"{folder}/.", str(output / "copy")]
            commands = {
                "sfxpack": (shlex.join(self.pack_ours(folder, output / "bundle.exe")), self.pack_ours),
                "cp": (shlex.join(copy), None),
                # sfxpack makes its bundle durable (fsync before the rename into place) and cp does not;
                # a copy flushed to disk as well is the like-for-like reference.
                "cp_sync": (shlex.join(copy) + " && " + shlex.join(["sync", "-f", str(output / "copy")]), None),
                "makensis": (shlex.join(self.pack_nsis(folder, output / "bundle.exe")), self.pack_nsis),
            }
            prepare = f"rm -rf {quoted} && mkdir -p {quoted}/copy && sync"
            timings = interleaved({tool: command for tool, (command, _) in commands.items()}, prepare, self.runs,
                                  self.warmup, self.host_env)
            pack[spec.name] = {}
            for tool, (_, argv_of) in commands.items():
                if tool == "cp_sync":
                    pack[spec.name][tool] = timings[tool].as_dict()
                    continue  # the same copy as cp's, whose memory is measured
                subprocess.run(["sh", "-c", prepare], check=True)
                argv = argv_of(folder, output / "bundle.exe") if argv_of else copy
                usage = peak_memory(argv, self.host_env, f"{tool} on {spec.name}")
                timing = timings[tool]
                pack[spec.name][tool] = timing.as_dict() | {"peak_rss_kib": usage.peak_rss_kib}
                log(f"pack {spec.name} {tool}: {timing.median:.3f} s, peak {usage.peak_rss_kib} KiB")
        if not self.smoke:
            # makensis as it comes, for one payload only: its duplicate search is what a user meets first.
            spec = self.specs[1]
            script = self.scratch / "tools/bundle-default.nsi"
            script.write_text((BENCH / "nsis/bundle.nsi").read_text().replace(
                "SetDatablockOptimize off", "SetDatablockOptimize on"))
            subprocess.run(["sh", "-c", f"rm -rf {quoted} && mkdir -p {quoted} && sync"], check=True)
            argv = ["makensis", "-V1", f"-DPAYLOAD={self.folders[spec.name]}",
                    f"-DOUTFILE={output / 'bundle.exe'}", str(script)]
            usage = peak_memory(argv, self.host_env, "makensis with duplicate search", timeout=3600)
            pack["makensis_default"] = {"payload": spec.name, "seconds": usage.elapsed,
                                        "peak_rss_kib": usage.peak_rss_kib}
            log(f"pack {spec.name} makensis with duplicate search: {usage.elapsed:.1f} s (one run)")
        pl.remove_tree(output)
        self.results["pack"] = pack

    def step_scale(self, wine: WineSession) -> None:
        """Bundles of one ever larger file, until one cannot be made or does not unpack under Wine."""
        scale = []
        root = self.scratch / "scale"
        root.mkdir(parents=True, exist_ok=True)
        for size in self.scale_sizes:
            spec = pl.scale_payload(size)
            row = {"bytes": size, "label": _decimal_label(size)}
            free = shutil.disk_usage(root).free
            if free < 3 * size + 2 * GB:
                row["outcome"] = f"not tried: {free / GB:.1f} GB free, {(3 * size + 2 * GB) / GB:.1f} GB needed"
                scale.append(row)
                log(f"scale {row['label']}: {row['outcome']}")
                break
            bundle = root / "bundle.exe"
            try:
                folder = pl.ensure_payload(spec, root, self.setup_exe)
                packed = self._pack_timed(self.sfxpack, folder, bundle)
                if packed.returncode != 0:
                    row["refused"] = _packer_message(packed.stderr)
                    log(f"scale {row['label']}: sfxpack refuses it: {row['refused']}")
                    # Whether the launcher could carry it is the question this step answers, so pack it anyway.
                    packed = self._pack_timed(self.measuring_packer(), folder, bundle)
                    row["packer"] = "a copy of sfxpack with the provisional limit lifted"
                    if packed.returncode != 0:
                        row["outcome"] = "cannot be packed"
                        row["message"] = _packer_message(packed.stderr)
                        scale.append(row)
                        log(f"scale {row['label']}: {row['outcome']}: {row['message']}")
                        break
                usage = parse_time_verbose(packed.stderr)
                row["pack_seconds"] = usage.elapsed
                row["pack_peak_rss_kib"] = usage.peak_rss_kib
                if size == self.memory_size:
                    # The same payload through makensis, for comparison; NSIS cannot pass 2 GB at all.
                    nsis_bundle = root / "nsis.exe"
                    nsis = peak_memory(self.pack_nsis(folder, nsis_bundle), self.host_env, "makensis at scale")
                    nsis_bundle.unlink(missing_ok=True)
                    row["makensis_seconds"] = nsis.elapsed
                    row["makensis_peak_rss_kib"] = nsis.peak_rss_kib
                subprocess.run(["sh", "-c", self.fresh_target()], check=True)
                started = time.monotonic()
                messages = root / "wine-stderr.txt"
                status = wine.run(["wine", str(bundle), wine.dos(self.target)], timeout=1800,
                                  what=f"unpacking {row['label']}", stderr_path=messages, with_stdout=True)
                row["unpack_seconds"] = time.monotonic() - started
                row["exit_code"] = status
                problems = pl.tree_differences(folder, self.target) if status == 0 else []
                if status != 0 or problems:
                    said = [line for line in _text_lines(messages.read_bytes()) if line]
                    row["outcome"] = f"unpack failed: exit code {status}" + (f", {problems[0]}" if problems else "")
                    if said:
                        row["message"] = " ".join(said[-3:])
                    scale.append(row)
                    log(f"scale {row['label']}: {row['outcome']}")
                    break
                row["outcome"] = "unpacked"
                scale.append(row)
                log(f"scale {row['label']}: packed in {usage.elapsed:.1f} s (peak {usage.peak_rss_kib} KiB), "
                    f"unpacked in {row['unpack_seconds']:.1f} s")
            finally:
                wine.kill_programs()  # a failed unpack may still show its message box
                pl.remove_tree(self.target)
                bundle.unlink(missing_ok=True)
                pl.remove_payload(spec, root)
        pl.remove_tree(root)
        self.results["scale"] = scale

    def _pack_timed(self, sfxpack: Path, folder: Path, bundle: Path) -> subprocess.CompletedProcess:
        argv = [str(sfxpack), *self.pack_ours(folder, bundle)[1:]]
        return subprocess.run(["/usr/bin/time", "-v", *argv], capture_output=True, text=True, env=self.host_env,
                              timeout=3600)

    def measuring_packer(self) -> Path:
        """sfxpack built from this repo's sources with the launcher's provisional limit lifted to the format's,
        so that the scale step can look for the real limit above it. Nothing else is changed."""
        root = self.scratch / "measuring-packer"
        binary = root / "build/packer/sfxpack"
        if getattr(self, "_measuring_packer", None):
            return self._measuring_packer
        source = root / "src"
        pl.remove_tree(source)
        source.mkdir(parents=True)
        for folder in ("packer", "archive", "common"):
            shutil.copytree(REPO / folder, source / folder)
        definition = re.compile(r"(kLauncherArchiveLimit\s*=\s*)[^;]+;")
        headers = [h for h in sorted((source / "packer").rglob("*.h")) if definition.search(h.read_text())]
        if len(headers) != 1:
            raise BenchError(f"no single header under {REPO / 'packer'} defines kLauncherArchiveLimit: "
                             "bench.py cannot lift the limit to measure past it")
        headers[0].write_text(definition.sub(r"\1kFormatArchiveLimit;", headers[0].read_text()))
        (source / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.20)\nproject(measuring_sfxpack C CXX)\n"
            "set(CMAKE_CXX_STANDARD 20)\nadd_subdirectory(packer)\n")
        self.check(["cmake", "-S", str(source), "-B", str(root / "build"), "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                   "configuring the measuring copy of sfxpack")
        self.check(["cmake", "--build", str(root / "build"), "--target", "sfxpack", "-j", str(os.cpu_count())],
                   "building the measuring copy of sfxpack")
        self._measuring_packer = binary
        return binary

    def step_profile(self, wine: WineSession) -> None:
        spec = self.specs[-1]  # the payload of many small files
        bundle = self.ours(spec.name)
        for argv in relay_profile.relay_settings(bundle.name):
            if wine.run(["wine", *argv], timeout=120, what="setting up the relay trace") != 0:
                raise BenchError("could not limit the relay trace to the bundle's calls")
        trace = self.scratch / "relay.log"
        record = self.scratch / "perf.data"
        script = self.scratch / "perf.txt"
        try:
            subprocess.run(["sh", "-c", self.fresh_target()], check=True)
            status = wine.run([*relay_profile.perf_record_argv(record), "wine", str(bundle), wine.dos(self.target)],
                              what="the traced unpack", env_extra={"WINEDEBUG": "+relay"}, stderr_path=trace)
            if status != 0:
                raise BenchError(f"the traced unpack exited {status} (perf needs root or a low "
                                 "kernel.perf_event_paranoid)")
            self.verify_unpacked(self.folders[spec.name], "the traced unpack")
            with open(script, "wb") as out:
                if subprocess.run(relay_profile.perf_script_argv(record), stdout=out, env=self.host_env,
                                  stderr=subprocess.DEVNULL).returncode != 0:
                    raise BenchError("perf script could not read the record")
            profile = relay_profile.read_profile(trace, script)
        except relay_profile.ProfileError as error:
            raise BenchError(str(error))
        finally:
            wine.run(["wine", "reg", "delete", r"HKCU\Software\Wine\Debug", "/f"], timeout=120)
            pl.remove_tree(self.target)
        if profile.functions.get("CreateFileA", relay_profile.FunctionTime()).calls != len(pl.payload_files(
                self.folders[spec.name])):
            raise BenchError("the trace does not hold one CreateFileA per file")
        categories = profile.by_category()
        self.results["profile"] = {
            "payload": spec.name,
            "categories": {name: {"calls": calls, "seconds": seconds} for name, (calls, seconds) in categories.items()},
            "functions": {name: {"calls": f.calls, "seconds": f.seconds} for name, f in profile.functions.items()},
            "overhead_per_call": profile.overhead_per_call,
            "traced_span": profile.span,
            "corrected_total": profile.corrected_total,
            "skipped_writes": profile.skipped_writes,
        }
        for path in (trace, record, script):
            path.unlink(missing_ok=True)
        log(f"profile {spec.name}: {profile.calls} calls traced over {profile.span:.1f} s")

    def step_report(self) -> None:
        self.results["machine"] = machine_description(self.scratch)
        self.results["load"]["end"] = load_average()
        self.results["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        self.results["launcher_path"] = str(self.launcher)
        self.results["launcher_sha256"] = hashlib.sha256(self.launcher.read_bytes()).hexdigest()
        self.results["ratios"] = report.ratios(self.results)
        if self.previous:
            self.results["previous_run"] = self.previous
        self.results_dir.mkdir(parents=True, exist_ok=True)
        (self.results_dir / "results.json").write_text(json.dumps(self.results, indent=1) + "\n")
        report.write_report(self.results, self.results_dir / "RESULTS.md", self.results_dir / "unpack.png")
        log(f"wrote {self.results_dir / 'RESULTS.md'} and {self.results_dir / 'unpack.png'}")

    def run(self, skip_scale: bool) -> None:
        started = time.monotonic()
        self.results["load"] = {"start": load_average(), "timed_steps": {}}
        steps = [("tools", self.step_tools), ("payloads and bundles", self.step_payloads_and_bundles),
                 ("size", self.step_size)]
        for name, step in steps:
            self._step(name, step)
        with WineSession(self.scratch, log) as wine:
            self._step("the whole job", lambda: self.step_job(wine))
            self._step("unpacking", lambda: self.step_unpack(wine))
            self._step("unpacking into one folder", lambda: self.step_unpack_one_folder(wine))
            self._step("where the time goes", lambda: self.step_profile(wine))
            if not skip_scale:
                self._step("scale", lambda: self.step_scale(wine))
        self._step("packing", self.step_pack)
        self._step("report", self.step_report)
        log(f"done in {time.monotonic() - started:.0f} s")

    def _step(self, name: str, step) -> None:
        log(f"== {name}")
        if name in TIMED_STEPS:
            self.results["load"]["timed_steps"][name] = load_average()[0]
        try:
            step()
        except BenchError as error:
            raise BenchError(f"step '{name}': {error}") from None
        except (OSError, subprocess.SubprocessError, ValueError, KeyError) as error:
            raise BenchError(f"step '{name}': {type(error).__name__}: {error}") from error


def _text_lines(output: bytes) -> list[str]:
    """Wine's own messages are UTF-8; those of Windows programs come in the ANSI code page (932 here)."""
    lines = []
    for raw in output.splitlines():
        try:
            lines.append(raw.decode("utf-8").strip())
        except UnicodeDecodeError:
            lines.append(raw.decode("cp932", errors="replace").strip())
    return lines


def _packer_message(stderr: str) -> str:
    lines = [line for line in stderr.splitlines() if line.startswith("sfxpack")]
    return lines[0] if lines else (stderr.strip().splitlines() or ["no message"])[0]


def _decimal_label(size: int) -> str:
    if size == AT_THE_LIMIT:
        return "1.5 GiB less 8 KiB"
    if size >= GB:
        return f"{size / GB:g} GB"
    return f"{size / MB:g} MB"


def load_average() -> list[float]:
    """The 1-, 5- and 15-minute load averages."""
    return [float(field) for field in Path("/proc/loadavg").read_text().split()[:3]]


def _previous_run(path: Path) -> dict | None:
    """The ratios of the run that `path` (a results.json) holds, for the report to set beside this run's."""
    try:
        earlier = json.loads(path.read_text())
    except (OSError, ValueError):
        return None
    if "ratios" not in earlier:
        return None  # a run from before the ratios were recorded
    # Worked out again from its rounds, so that both runs' ratios come from this version of the report.
    return {key: earlier.get(key) for key in ("date", "mode", "launcher_sha256", "load")} | {
        "ratios": report.ratios(earlier)}


def machine_description(scratch: Path) -> dict[str, str]:
    def first_line(argv: list[str]) -> str:
        try:
            return subprocess.run(argv, capture_output=True, text=True,
                                  env=c_locale(os.environ)).stdout.strip().splitlines()[0]
        except (OSError, IndexError):
            return "unknown"

    cpu = "unknown"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    memory_kib = int(Path("/proc/meminfo").read_text().split()[1])
    filesystem = first_line(["findmnt", "-n", "-o", "FSTYPE", "-T", str(scratch)])
    os_name = "unknown"
    if Path("/etc/os-release").is_file():
        for line in Path("/etc/os-release").read_text().splitlines():
            if line.startswith("PRETTY_NAME="):
                os_name = line.split("=", 1)[1].strip('"')
    return {
        "cpu": cpu, "cores": str(os.cpu_count()), "memory": f"{memory_kib / 1024 / 1024:.0f} GiB",
        "os": os_name, "kernel": platform.release(), "filesystem": filesystem,
        "wine": first_line(["wine", "--version"]),
        "makensis": first_line(["makensis", "-VERSION"]),
    }


def parse_args(argv: list[str]):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true",
                        help="tiny payloads and two runs each: checks that every step still works (CI)")
    parser.add_argument("--runs", type=int, help="timed runs per command (at least 5 for a full run)")
    parser.add_argument("--scratch", help="where payloads, bundles and the Wine prefix go")
    parser.add_argument("--results", help="where RESULTS.md, unpack.png and results.json go")
    parser.add_argument("--skip-scale", action="store_true", help="leave out the largest payloads")
    parser.add_argument("--compare", help="an earlier run's results.json whose ratios the report sets beside "
                        "this run's (default: the one in the results folder, before this run replaces it)")
    args = parser.parse_args(argv)
    if args.runs is None:
        args.runs = 2 if args.smoke else 7
    if not args.smoke and args.runs < 5:
        parser.error("a full run needs at least 5 runs per command")
    if args.scratch is None:
        args.scratch = REPO / ("build/bench-smoke" if args.smoke else "build/bench-data")
    if args.results is None:
        args.results = Path(args.scratch) / "results" if args.smoke else BENCH
    args.scale_sizes = [4 * MB, 8 * MB] if args.smoke else [512 * MB, 1 * GB, 1500 * MB, AT_THE_LIMIT, 2 * GB,
                                                            2500 * MB, 3 * GB]
    return args


def main(argv: list[str]) -> int:
    args = parse_args(argv)
    try:
        Bench(args).run(args.skip_scale)
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
