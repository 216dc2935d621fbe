"""The example CMake project built against sfxpack's CMake package. A package, so that its modules never
shadow those of the other suites that run in the same pytest session."""
