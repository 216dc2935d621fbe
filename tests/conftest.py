"""Puts tests/ on the import path, so that every suite finds the shared `support` package, and the hostile
suite the Wine suite's `wine.winelab`, also when a suite is run alone."""
import sys
from pathlib import Path

TESTS = str(Path(__file__).resolve().parent)
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)
