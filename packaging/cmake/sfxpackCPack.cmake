# CPack's External generator turned into a bundle: sfxpack_cpack() before include(CPack) sets it up, and
# cpack packs the staged installation (one tree: CPACK_MONOLITHIC_INSTALL with components), which must hold
# setup.exe at its top, into ${CPACK_PACKAGE_FILE_NAME}.exe. The bundle's version texts come from the CPack
# variables a project sets already, each unless the project sets sfxpack's own:
#     CPACK_SFXPACK_FILE_VERSION, CPACK_SFXPACK_PRODUCT_VERSION   CPACK_PACKAGE_VERSION (its leading numbers)
#     CPACK_SFXPACK_PRODUCT_NAME                                  CPACK_PACKAGE_NAME
#     CPACK_SFXPACK_COMPANY                                       CPACK_PACKAGE_VENDOR
#     CPACK_SFXPACK_DESCRIPTION                                   CPACK_PACKAGE_DESCRIPTION_SUMMARY
# but never CPack's own placeholders for the last two (the vendor "Humanity", the summary "... built using
# CMake"), which would stamp CPack as the maker; CPACK_SFXPACK_ICON, _COPYRIGHT, _EXECUTION_LEVEL, _MANIFEST,
# _CODEPAGE and _ORIGINAL_FILENAME are passed when set. CPACK_SFXPACK_EXECUTABLE names another sfxpack than
# the one beside this file.
cmake_minimum_required(VERSION 3.20)

include("${CMAKE_CURRENT_LIST_DIR}/sfxpackLocate.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/sfxpackRules.cmake")
_sfxpack_locate(program "${CPACK_SFXPACK_EXECUTABLE}")
if(NOT program OR NOT EXISTS "${program}")
    if(CPACK_SFXPACK_EXECUTABLE)
        message(FATAL_ERROR "sfxpack: CPACK_SFXPACK_EXECUTABLE names ${CPACK_SFXPACK_EXECUTABLE}, which does not exist")
    endif()
    message(FATAL_ERROR "sfxpack: no sfxpack program in ${_SFXPACK_PREFIX}/bin or ${_SFXPACK_PREFIX}, beside "
                        "this script: set CPACK_SFXPACK_EXECUTABLE to the sfxpack to use")
endif()

if(NOT CPACK_EXTERNAL_ENABLE_STAGING)
    message(FATAL_ERROR "sfxpack: there is no staged installation to pack: set CPACK_EXTERNAL_ENABLE_STAGING ON")
endif()
# CPack has installed by now: what went to an absolute destination is outside the staging folder and not in
# the bundle. sfxpack_cpack() stops that before it happens; without it, say what happened.
if(CPACK_ABSOLUTE_DESTINATION_FILES)
    string(REPLACE ";" ", " files "${CPACK_ABSOLUTE_DESTINATION_FILES}")
    message(FATAL_ERROR "sfxpack: these files were installed outside the staging folder, to absolute "
                        "destinations, and cannot be packed: ${files}: give install() relative destinations, "
                        "and call sfxpack_cpack() before include(CPack), which stops cpack before it writes there")
endif()
# With components, CPack stages each in a folder of its own; a bundle unpacks one tree.
if(CPACK_COMPONENTS_ALL AND NOT CPACK_MONOLITHIC_INSTALL)
    string(REPLACE ";" ", " components "${CPACK_COMPONENTS_ALL}")
    message(FATAL_ERROR "sfxpack: CPack staged the components ${components} apart, but a bundle carries one "
                        "installation: set CPACK_MONOLITHIC_INSTALL ON")
endif()
# CPack stages a monolithic installation at the top of the temporary directory, under the packaging prefix.
set(payload "${CPACK_TEMPORARY_DIRECTORY}")
if(CPACK_PACKAGING_INSTALL_PREFIX AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
    string(APPEND payload "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
# Windows finds setup.exe whatever its case.
file(GLOB top RELATIVE "${payload}" "${payload}/*")
set(installer)
foreach(file IN LISTS top)
    string(TOLOWER "${file}" folded)
    if(folded STREQUAL "setup.exe" AND NOT IS_DIRECTORY "${payload}/${file}")
        set(installer "${file}")
    endif()
endforeach()
if(NOT installer)
    file(GLOB_RECURSE staged RELATIVE "${payload}" "${payload}/*")
    set(deeper)
    set(programs)
    foreach(file IN LISTS staged)
        string(TOLOWER "${file}" folded)
        if(folded MATCHES "(^|/)setup\\.exe$")
            list(APPEND deeper "${file}")
        elseif(folded MATCHES "\\.exe$")
            list(APPEND programs "${file}")
        endif()
    endforeach()
    if(deeper)
        list(GET deeper 0 deeper)
        string(CONCAT advice "it lies at ${deeper}: set CPACK_PACKAGING_INSTALL_PREFIX to the folder that holds "
                             "it, or install it at the top")
    else()
        string(REPLACE ";" ", " programs "${programs}")
        if(programs)
            set(programs " (it holds ${programs})")
        endif()
        string(CONCAT advice "install the program the bundle starts there as setup.exe${programs}: "
                             "install(TARGETS my_setup RUNTIME DESTINATION .) with the target's OUTPUT_NAME "
                             "setup, and the DLLs it needs beside it")
    endif()
    message(FATAL_ERROR "sfxpack: the staged installation ${payload} has no setup.exe at its top, which the "
                        "bundle starts: ${advice}")
endif()

string(REGEX MATCH "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?" numbers "${CPACK_PACKAGE_VERSION}")
set(vendor "${CPACK_PACKAGE_VENDOR}")
if(vendor STREQUAL "Humanity")
    set(vendor "")
endif()
set(summary "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
if(summary MATCHES " built using CMake$")
    set(summary "")
endif()
# Each option a bracket argument of its own: a value may hold ';', which a list would split.
set(options)
foreach(field FILE_VERSION:numbers PRODUCT_VERSION:numbers PRODUCT_NAME:CPACK_PACKAGE_NAME COMPANY:vendor
              DESCRIPTION:summary COPYRIGHT: ICON: EXECUTION_LEVEL: MANIFEST: CODEPAGE: ORIGINAL_FILENAME:)
    string(REPLACE ":" ";" field "${field}")
    list(GET field 0 own)
    list(LENGTH field length)
    set(value "${CPACK_SFXPACK_${own}}")
    if(value STREQUAL "" AND length EQUAL 2)
        list(GET field 1 fallback)
        set(value "${${fallback}}")
    endif()
    if(NOT value STREQUAL "")
        string(TOLOWER "${own}" flag)
        string(REPLACE "_" "-" flag "${flag}")
        _sfxpack_bracket(option "--${flag}=${value}")
        string(APPEND options " ${option}")
    endif()
endforeach()

# Beside the staging area, not in it: the bundle must not lie in the payload it packs.
set(bundle "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
_sfxpack_bracket(program_argument "${program}")
_sfxpack_bracket(output_argument "--output=${bundle}")
_sfxpack_bracket(payload_argument "${payload}")
cmake_language(EVAL CODE "execute_process(COMMAND ${program_argument} create ${output_argument} ${options} -- "
                         "${payload_argument} RESULT_VARIABLE status)")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "sfxpack: packing ${payload} into ${bundle} failed (exit status ${status}); its "
                        "message is above")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${bundle}")
