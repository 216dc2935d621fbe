# sfxpack_cpack(): lets `cpack` make a bundle of the installation, beside any generator the project names
# in CPACK_GENERATOR already (`cpack -G External` makes the bundle alone). Call it before include(CPack),
# which writes CPack's settings when it is included and does not see what is set after it.
#
# It stops every CPack generator at the first install() with an absolute DESTINATION, before that file is
# installed (CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION, as CPack's NSIS generator always does): CPack stages
# an installation under a prefix of its own, and an absolute destination would write into the build
# machine's own system instead.
function(sfxpack_cpack)
    if(ARGN)
        list(GET ARGN 0 unknown)
        message(FATAL_ERROR "sfxpack_cpack(): unknown argument '${unknown}'")
    endif()
    if(CPack_CMake_INCLUDED)
        message(FATAL_ERROR "sfxpack_cpack(): CPack is included already, and it took its settings then: move "
                            "find_package(sfxpack) and sfxpack_cpack() above include(CPack)")
    endif()
    set(generators "${CPACK_GENERATOR}")
    if(NOT "External" IN_LIST generators)
        list(APPEND generators External)
    endif()
    set(CPACK_GENERATOR "${generators}" PARENT_SCOPE)
    set(CPACK_EXTERNAL_ENABLE_STAGING ON PARENT_SCOPE)
    set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${SFXPACK_CPACK_SCRIPT}" PARENT_SCOPE)
    set(CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON PARENT_SCOPE)
endfunction()

# Run when the top folder's CMakeLists.txt has been read: sfxpack's CPack settings that CPack's configuration
# does not hold came after include(CPack), and cpack would pack something else, or write outside its staging
# folder. Say so while the project is configured, not when cpack runs.
function(_sfxpack_check_cpack_settings)
    if(NOT CPack_CMake_INCLUDED)
        return()
    endif()
    set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sfxpackCPack.cmake")
    get_cmake_property(variables VARIABLES)
    list(FILTER variables INCLUDE REGEX "^CPACK_SFXPACK_")
    if(NOT "${CPACK_EXTERNAL_PACKAGE_SCRIPT}" STREQUAL script AND NOT variables)
        return()
    endif()
    set(config "${CPACK_OUTPUT_CONFIG_FILE}")
    if(NOT config)
        set(config "${CMAKE_BINARY_DIR}/CPackConfig.cmake")
    endif()
    foreach(variable CPACK_EXTERNAL_PACKAGE_SCRIPT CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ${variables})
        set(project_${variable} "${${variable}}")
        unset(${variable})
    endforeach()
    include("${config}" OPTIONAL)
    set(late)
    foreach(variable CPACK_EXTERNAL_PACKAGE_SCRIPT ${variables})
        if(NOT "${${variable}}" STREQUAL "${project_${variable}}")
            list(APPEND late ${variable})
        endif()
    endforeach()
    if(late)
        string(REPLACE ";" ", " late "${late}")
        message(FATAL_ERROR "sfxpack: ${late} set after include(CPack), which took CPack's settings before: "
                            "move find_package(sfxpack), sfxpack_cpack() and the CPACK_SFXPACK_ settings above "
                            "include(CPack)")
    endif()
    if("${CPACK_EXTERNAL_PACKAGE_SCRIPT}" STREQUAL script AND NOT CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION)
        message(FATAL_ERROR "sfxpack: CPack would install an absolute install() DESTINATION outside its staging "
                            "folder: call sfxpack_cpack() before include(CPack) in place of setting "
                            "CPACK_EXTERNAL_PACKAGE_SCRIPT, or set CPACK_ERROR_ON_ABSOLUTE_INSTALL_DESTINATION ON")
    endif()
endfunction()

get_property(_sfxpack_check_deferred GLOBAL PROPERTY _SFXPACK_CPACK_CHECK_DEFERRED)
if(NOT _sfxpack_check_deferred)
    set_property(GLOBAL PROPERTY _SFXPACK_CPACK_CHECK_DEFERRED ON)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _sfxpack_check_cpack_settings)
endif()
unset(_sfxpack_check_deferred)
