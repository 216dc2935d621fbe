# find_package(sfxpack CONFIG): the imported program sfxpack::sfxpack, sfxpack_add_bundle(), sfxpack_cpack()
# and SFXPACK_CPACK_SCRIPT, the script for CPack's External generator. SFXPACK_EXECUTABLE, when set, names
# another sfxpack than the one installed beside this file.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20...3.28)

# add_custom_command(DEPFILE) with Unix Makefiles, which sfxpack_add_bundle relies on, came in 3.20.
if(CMAKE_VERSION VERSION_LESS 3.20)
    set(sfxpack_FOUND FALSE)
    set(sfxpack_NOT_FOUND_MESSAGE "sfxpack's CMake package needs CMake 3.20 or later, not ${CMAKE_VERSION}")
    cmake_policy(POP)
    return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/sfxpackLocate.cmake")
_sfxpack_locate(_sfxpack_program "${SFXPACK_EXECUTABLE}")
if(NOT _sfxpack_program OR NOT EXISTS "${_sfxpack_program}")
    set(sfxpack_FOUND FALSE)
    if(SFXPACK_EXECUTABLE)
        set(sfxpack_NOT_FOUND_MESSAGE "SFXPACK_EXECUTABLE names ${SFXPACK_EXECUTABLE}, which does not exist")
    else()
        string(CONCAT sfxpack_NOT_FOUND_MESSAGE "no sfxpack program in ${_SFXPACK_PREFIX}/bin or "
               "${_SFXPACK_PREFIX}, where this package expects it: set SFXPACK_EXECUTABLE to the sfxpack to use")
    endif()
    unset(_sfxpack_program)
    cmake_policy(POP)
    return()
endif()

if(NOT TARGET sfxpack::sfxpack)
    add_executable(sfxpack::sfxpack IMPORTED)
    set_target_properties(sfxpack::sfxpack PROPERTIES IMPORTED_LOCATION "${_sfxpack_program}")
endif()
unset(_sfxpack_program)

set(SFXPACK_CPACK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/sfxpackCPack.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/sfxpackAddBundle.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/sfxpackUseCPack.cmake")
cmake_policy(POP)
