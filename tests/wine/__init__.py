"""The end-to-end suite under Wine. A package, so that its conftest and modules never shadow those of
the other suites that run in the same pytest session."""
