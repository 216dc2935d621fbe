"""The harness of the Wine suite: the machine (test user, screens, prefixes), the helper programs' files,
bundles, and the scheduler that runs scenarios side by side."""
