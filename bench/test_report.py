"""The report's statements that are derived from the run, not written by hand: a fault here would print a
claim that the figures do not support."""
import json
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import report  # noqa: E402

QUIET = "Nothing else was running"
BUSY = "Other work was running"


def results_with_load(timed_steps: dict[str, float]) -> dict:
    return {"load": {"start": [0.1, 0.2, 0.3], "end": [0.4, 0.5, 0.6], "timed_steps": timed_steps}}


@pytest.mark.parametrize("timed_steps, expected", [
    ({"unpacking": 0.5, "packing": 1.9}, QUIET),
    ({"unpacking": 0.5, "packing": report.QUIET_LOAD}, BUSY),      # the bound itself is not quiet
    ({"unpacking": 6.0, "packing": 0.2}, BUSY),                    # one busy step is enough
])
def test_LoadSentence_SaysNothingElseRanOnlyWhenEveryTimedStepWasQuiet(timed_steps, expected):
    sentence = report.load_sentence(results_with_load(timed_steps))
    assert expected in sentence, sentence
    assert (QUIET in sentence) != (BUSY in sentence), f"both or neither verdict in: {sentence}"


def test_LoadSentence_ShowsEveryMeasuredLoad():
    sentence = report.load_sentence(results_with_load({"unpacking": 0.75, "scale": 1.25}))
    for shown in ("0.10 0.20 0.30", "0.40 0.50 0.60", "unpacking 0.75", "scale 1.25"):
        assert shown in sentence, f"{shown!r} missing from: {sentence}"


def test_WriteReport_OneFolderRow_ComparesEachToolLessItsOwnFixedCost(tmp_path):
    # A run from before the one-folder payload and the load readings must still redraw; with them added,
    # the one-folder row takes each tool's own fixed cost off, as the tables above it do.
    results = json.loads((Path(__file__).resolve().parent / "results.json").read_text())
    # The committed run, as a run from before those two additions wrote it: the end's load averages in the
    # machine's description, no one-folder step.
    results.pop("one_folder", None)
    load = results.pop("load", None)
    if load:
        results["machine"]["load"] = " ".join(f"{value:.2f}" for value in load["end"])
    report.write_report(results, tmp_path / "old.md", tmp_path / "old.png")
    # (analysis.md, copied into every report, may speak of the one-folder run: only its row is the step's)
    assert not [line for line in (tmp_path / "old.md").read_text().splitlines() if "in one folder |" in line]

    def timed(median: float) -> dict:
        return {"median": median, "min": median, "max": median, "runs": 3}

    results["unpack"]["fixed"]["ours"] = timed(0.5)
    results["unpack"]["fixed"]["nsis"] = timed(0.25)
    results["one_folder"] = {"name": "one-folder", "label": "20,000 x 1 KiB in one folder", "files": 20001,
                             "bytes": 20483584, "runs": 2, "warmup": 0, "step_seconds": 240.0,
                             "unpack": {"ours": timed(40.5), "nsis": timed(80.25), "cp": timed(2.0)}}
    results |= results_with_load({"unpacking": 0.5})
    report.write_report(results, tmp_path / "new.md", tmp_path / "new.png")
    rows = [line for line in (tmp_path / "new.md").read_text().splitlines()
            if line.startswith("| 20,000 x 1 KiB in one folder |")]
    assert len(rows) == 1, "the one-folder payload is shown once, in one row"
    cells = [cell.strip() for cell in rows[0].strip("|").split("|")]
    assert cells[4:] == ["40.00 s", "80.00 s", "0.50", "20.00"], rows[0]
    assert "20,000 new names" in (tmp_path / "new.md").read_text()


def rounds(times: list[float], cpu: list[float]) -> dict:
    return {"median": sorted(times)[len(times) // 2], "min": min(times), "max": max(times), "runs": len(times),
            "times": times, "cpu": cpu}


def results_with_rounds() -> dict:
    tools = ("ours", "unaligned", "nsis", "cp", "replay_ours", "replay_nsis")
    fixed = {tool: rounds([0.5, 0.5, 0.5], [0.2, 0.2, 0.2]) for tool in tools}
    small = {tool: rounds([2.5, 2.5, 2.5], [1.2, 1.2, 1.2]) for tool in tools}
    small["ours"] = rounds([4.5, 9.0, 4.5], [2.2, 2.2, 2.2])   # a loaded second round for ours ...
    small["nsis"] = rounds([2.5, 5.0, 2.5], [0.7, 0.7, 0.7])   # ... and NSIS beside it
    small["replay_ours"] = rounds([1.5, 1.5, 1.5], [0.6, 0.6, 0.6])
    return {"payloads": [{"name": "fixed", "label": "setup.exe only"}, {"name": "small", "label": "small"}],
            "unpack": {"fixed": fixed, "small": small}}


def test_Ratios_PairTheRoundsAndTakeEachToolsOwnFixedCostOff():
    found = report.ratios(results_with_rounds())
    assert found["unpack small: ours / NSIS, elapsed"] == pytest.approx(1.8)
    assert found["unpack small: ours / NSIS, processor"] == pytest.approx(2.2 / 0.7)
    assert found["unpack small: ours / NSIS less fixed costs, processor"] == pytest.approx(2.0 / 0.5)
    # the floor: ours less its fixed cost over its calls' replay less the replay's own
    assert found["unpack small: ours / its calls' replay, less fixed costs, elapsed"] == pytest.approx(4.0 / 1.0)
    assert found["unpack small: ours / its calls' replay, less fixed costs, processor"] == pytest.approx(2.0 / 0.4)
    assert found["unpack small: NSIS / its calls' replay, less fixed costs, elapsed"] == pytest.approx(2.0 / 2.0)


@pytest.mark.parametrize("earlier, within", [(1.0, True), (1.15, True), (0.87, True), (1.16, False), (0.8, False)])
def test_Agreement_DifferenceIsTakenAgainstTheSmallerOfTheTwoRuns(earlier, within):
    (_, value, before, difference), = report.agreement({"r": 1.0}, {"r": earlier, "only earlier": 2.0})
    assert (value, before) == (1.0, earlier)
    assert difference == pytest.approx(abs(1.0 - earlier) / min(1.0, earlier))
    assert (difference <= report.AGREEMENT + 1e-9) == within


def test_Agreement_ZeroRatio_AgreesOnlyWithZero():
    rows = report.agreement({"both zero": 0.0, "one zero": 0.0}, {"both zero": 0.0, "one zero": 0.5})
    assert [(key, difference) for key, _, _, difference in rows] == [("both zero", 0.0), ("one zero", float("inf"))]


def test_AgreementSection_CountsTheRatiosWithinBoundAndNamesTheWorst():
    results = results_with_rounds()
    results["ratios"] = report.ratios(results)
    earlier = dict(results["ratios"])
    earlier["unpack small: ours / NSIS, elapsed"] *= 1.5
    results["previous_run"] = {"date": "2027-01-04 10:00 UTC", "ratios": earlier, "launcher_sha256": "x"}
    text = "\n".join(report.agreement_section(results))
    assert f"{len(earlier) - 1} of {len(earlier)} agree within 15%" in text, text
    assert "50.0% (unpack small: ours / NSIS, elapsed)" in text, text
    assert "**another** `launcher.exe`" in text
