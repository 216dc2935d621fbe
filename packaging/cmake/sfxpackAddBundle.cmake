# sfxpack_add_bundle(<name> OUTPUT <bundle.exe>
#                    PAYLOAD_DIR <dir> | FILES <source> AS <name in bundle> [<source> AS <name>]...
#                    [EXECUTION_LEVEL <level>] [MANIFEST <file>] [ICON <file.ico>]
#                    [FILE_VERSION <n.n.n.n>] [PRODUCT_VERSION <n.n.n.n>] [PRODUCT_NAME <text>]
#                    [COMPANY <text>] [DESCRIPTION <text>] [COPYRIGHT <text>] [ORIGINAL_FILENAME <name>]
#                    [CODEPAGE <n>] [KEEP_READONLY] [DEPENDS <file or target>...])
#
# Adds the target <name>, built by default, that makes <bundle.exe> with `sfxpack create`. PAYLOAD_DIR packs
# a folder as it is at build time; FILES stages each <source> (generator expressions such as
# $<TARGET_FILE:my_setup> allowed) under its name in the bundle, '/' between folders, in
# <name>.payload/ of the current binary folder, at build time. The bundle is made again exactly when a file
# it was made from, or a payload folder, changed: sfxpack writes a depfile that the build tool reads.
# Relative paths are read from the current source folder, a relative OUTPUT in the current binary folder.

function(sfxpack_add_bundle name)
    set(flags KEEP_READONLY)
    set(identity_options EXECUTION_LEVEL MANIFEST ICON FILE_VERSION PRODUCT_VERSION PRODUCT_NAME COMPANY
        DESCRIPTION COPYRIGHT ORIGINAL_FILENAME CODEPAGE)
    set(values OUTPUT PAYLOAD_DIR ${identity_options})
    cmake_parse_arguments(PARSE_ARGV 1 arg "${flags}" "${values}" "FILES;DEPENDS")
    if(arg_UNPARSED_ARGUMENTS)
        list(GET arg_UNPARSED_ARGUMENTS 0 unknown)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): unknown argument '${unknown}'")
    endif()
    foreach(keyword IN LISTS arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): ${keyword} needs a value")
    endforeach()
    if(NOT name MATCHES "^[A-Za-z0-9_.+-]+$")
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): the name must be a target name (letters, digits, _ . + -)")
    endif()
    if(TARGET "${name}")
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): a target of that name exists already")
    endif()
    if(NOT DEFINED arg_OUTPUT)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): OUTPUT <bundle.exe> is missing")
    endif()
    if(DEFINED arg_PAYLOAD_DIR AND DEFINED arg_FILES)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): PAYLOAD_DIR and FILES exclude each other: give one")
    endif()
    if(NOT DEFINED arg_PAYLOAD_DIR AND NOT DEFINED arg_FILES)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): PAYLOAD_DIR <dir> or FILES <source> AS <name>... is missing")
    endif()
    if(DEFINED arg_MANIFEST AND DEFINED arg_EXECUTION_LEVEL)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): MANIFEST and EXECUTION_LEVEL exclude each other: "
                            "the manifest names its own level")
    endif()

    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${name}.d")
    set(create_options)
    foreach(option IN LISTS identity_options)
        if(DEFINED arg_${option})
            set(value "${arg_${option}}")
            if(option STREQUAL "ICON" OR option STREQUAL "MANIFEST")
                get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            endif()
            string(TOLOWER "${option}" flag)
            string(REPLACE "_" "-" flag "${flag}")
            list(APPEND create_options "--${flag}=${value}")
        endif()
    endforeach()
    if(arg_KEEP_READONLY)
        list(APPEND create_options --keep-readonly)
    endif()

    set(stage_commands)
    set(inputs)
    if(DEFINED arg_PAYLOAD_DIR)
        get_filename_component(payload "${arg_PAYLOAD_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(NOT IS_DIRECTORY "${payload}")
            message(FATAL_ERROR "sfxpack_add_bundle(${name}): PAYLOAD_DIR ${payload} is not a folder")
        endif()
    else()
        set(payload "${CMAKE_CURRENT_BINARY_DIR}/${name}.payload")
        _sfxpack_file_pairs("${name}" pairs inputs ${arg_FILES})
        set(stage_commands COMMAND "${CMAKE_COMMAND}" "-DSTAGE=${payload}"
            -P "${_SFXPACK_PACKAGE_DIR}/sfxpackStage.cmake" ${pairs})
    endif()

    # CMake's Makefile generators (3.20 to 3.25 at least) add each new depfile's prerequisites to those they
    # recorded before instead of replacing them, so a payload file that was removed would stay a prerequisite,
    # missing, and the bundle would be made again at every build. Without the record they read the new
    # depfile alone.
    set(forget_commands)
    if(CMAKE_GENERATOR MATCHES "Makefiles")
        set(forget_commands COMMAND "${CMAKE_COMMAND}" -E rm -f
            "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/compiler_depend.internal")
    endif()

    add_custom_command(
        OUTPUT "${output}"
        ${stage_commands}
        COMMAND sfxpack::sfxpack create --quiet "--output=${output}" "--depfile=${depfile}" ${create_options}
                -- "${payload}"
        ${forget_commands}
        DEPENDS ${inputs} ${arg_DEPENDS} "$<TARGET_FILE:sfxpack::sfxpack>"
                "${_SFXPACK_PACKAGE_DIR}/sfxpackStage.cmake"
        DEPFILE "${depfile}"
        COMMENT "Packing ${arg_OUTPUT} with sfxpack"
        VERBATIM)
    add_custom_target("${name}" ALL DEPENDS "${output}")
    set_target_properties("${name}" PROPERTIES SFXPACK_BUNDLE "${output}")
endfunction()

# The FILES list as arguments of the staging script (source, name, source, name...) and the sources to
# depend on, each source read from the current source folder unless it is absolute or a generator expression.
function(_sfxpack_file_pairs name pairs_variable inputs_variable)
    set(pairs)
    set(inputs)
    set(items ${ARGN})
    list(LENGTH items count)
    math(EXPR rest "${count} % 3")
    if(count EQUAL 0 OR NOT rest EQUAL 0)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): FILES takes <source> AS <name in bundle>, "
                            "repeated; got: ${items}")
    endif()
    math(EXPR last "${count} - 1")
    set(names)
    foreach(index RANGE 0 ${last} 3)
        math(EXPR as_index "${index} + 1")
        math(EXPR name_index "${index} + 2")
        list(GET items ${index} source)
        list(GET items ${as_index} as)
        list(GET items ${name_index} inner)
        if(NOT as STREQUAL "AS")
            message(FATAL_ERROR "sfxpack_add_bundle(${name}): FILES: '${source}' must be followed by "
                                "AS <name in bundle>, not '${as}'")
        endif()
        if(NOT inner MATCHES "\\$<")
            if(inner MATCHES "^/|^[A-Za-z]:|\\\\|(^|/)\\.\\.?(/|$)|//|/$")
                message(FATAL_ERROR "sfxpack_add_bundle(${name}): FILES: '${inner}' is not a name inside "
                                    "the bundle: give a relative path with '/' between folders, no '.' or '..'")
            endif()
            string(TOLOWER "${inner}" folded)
            if(folded IN_LIST names)
                message(FATAL_ERROR "sfxpack_add_bundle(${name}): FILES: '${inner}' is given twice")
            endif()
            list(APPEND names "${folded}")
        endif()
        if(NOT source MATCHES "^\\$<")
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        list(APPEND pairs "${source}" "${inner}")
        list(APPEND inputs "${source}")
    endforeach()
    set(${pairs_variable} "${pairs}" PARENT_SCOPE)
    set(${inputs_variable} "${inputs}" PARENT_SCOPE)
endfunction()

set(_SFXPACK_PACKAGE_DIR "${CMAKE_CURRENT_LIST_DIR}")
