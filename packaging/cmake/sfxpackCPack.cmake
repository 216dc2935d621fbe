# CPack's External generator turned into a bundle: with
#     set(CPACK_GENERATOR External)
#     set(CPACK_EXTERNAL_ENABLE_STAGING ON)
#     set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${SFXPACK_CPACK_SCRIPT}")
# cpack packs the staged installation (one tree: CPACK_MONOLITHIC_INSTALL with components), which must
# hold setup.exe at its top, into
# ${CPACK_PACKAGE_FILE_NAME}.exe. The bundle's version texts come from the CPack variables a project sets
# already, each unless the project sets sfxpack's own:
#     CPACK_SFXPACK_FILE_VERSION, CPACK_SFXPACK_PRODUCT_VERSION   CPACK_PACKAGE_VERSION (its leading numbers)
#     CPACK_SFXPACK_PRODUCT_NAME                                  CPACK_PACKAGE_NAME
#     CPACK_SFXPACK_COMPANY                                       CPACK_PACKAGE_VENDOR
#     CPACK_SFXPACK_DESCRIPTION                                   CPACK_PACKAGE_DESCRIPTION_SUMMARY
# and CPACK_SFXPACK_ICON, _COPYRIGHT, _EXECUTION_LEVEL, _MANIFEST, _CODEPAGE and _ORIGINAL_FILENAME are
# passed when set. CPACK_SFXPACK_EXECUTABLE names another sfxpack than the one beside this file.
cmake_minimum_required(VERSION 3.20)

include("${CMAKE_CURRENT_LIST_DIR}/sfxpackLocate.cmake")
_sfxpack_locate(program "${CPACK_SFXPACK_EXECUTABLE}")
if(NOT program OR NOT EXISTS "${program}")
    if(CPACK_SFXPACK_EXECUTABLE)
        message(FATAL_ERROR "sfxpack: CPACK_SFXPACK_EXECUTABLE names ${CPACK_SFXPACK_EXECUTABLE}, which does not exist")
    endif()
    get_filename_component(prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
    message(FATAL_ERROR "sfxpack: no sfxpack program in ${prefix}/bin or ${prefix}, beside this script: set "
                        "CPACK_SFXPACK_EXECUTABLE to the sfxpack to use")
endif()

if(NOT CPACK_EXTERNAL_ENABLE_STAGING)
    message(FATAL_ERROR "sfxpack: there is no staged installation to pack: set CPACK_EXTERNAL_ENABLE_STAGING ON")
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
if(NOT EXISTS "${payload}/setup.exe")
    message(FATAL_ERROR "sfxpack: the staged installation ${payload} has no setup.exe at its top, which the "
                        "bundle starts: install the program there (install(TARGETS my_setup DESTINATION .) "
                        "with the target's OUTPUT_NAME setup), or set CPACK_PACKAGING_INSTALL_PREFIX to the "
                        "folder that holds it")
endif()

set(options)
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?" numbers "${CPACK_PACKAGE_VERSION}")
foreach(field FILE_VERSION:numbers PRODUCT_VERSION:numbers PRODUCT_NAME:CPACK_PACKAGE_NAME
              COMPANY:CPACK_PACKAGE_VENDOR DESCRIPTION:CPACK_PACKAGE_DESCRIPTION_SUMMARY COPYRIGHT: ICON:
              EXECUTION_LEVEL: MANIFEST: CODEPAGE: ORIGINAL_FILENAME:)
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
        list(APPEND options "--${flag}=${value}")
    endif()
endforeach()

# Beside the staging area, not in it: the bundle must not lie in the payload it packs.
set(bundle "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
execute_process(COMMAND "${program}" create --quiet "--output=${bundle}" ${options} -- "${payload}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "sfxpack: packing ${payload} into ${bundle} failed (exit status ${status}); its "
                        "message is above")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${bundle}")
