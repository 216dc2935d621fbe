"""What several suites check alike: the launcher's own texts and how to read a module's resources."""
