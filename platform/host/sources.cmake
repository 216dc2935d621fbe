# The simulated Windows, shared by the host build and the fuzz targets.
set(SIMULATED_WINDOWS_SOURCES
    sim_world.cpp
    sim_paths.cpp
    sim_file_setup.cpp
    sim_files.cpp
    sim_processes.cpp
    sim_system.cpp
    sim_user.cpp)
