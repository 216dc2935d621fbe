"""Hostile conditions for the real launcher under Wine: a full disk, paths at and beyond MAX_PATH, links
out of the work directory, DLLs planted beside the bundle, and many launchers at once. A package, so that
its modules never shadow those of the other suites in the same pytest session."""
