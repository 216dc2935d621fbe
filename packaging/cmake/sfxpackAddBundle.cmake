# sfxpack_add_bundle(<name> OUTPUT <bundle.exe>
#                    PAYLOAD_DIR <dir> | FILES <source> AS <name in bundle> [<source> AS <name>]...
#                    [EXECUTION_LEVEL <level>] [MANIFEST <file>] [ICON <file.ico>]
#                    [FILE_VERSION <n.n.n.n>] [PRODUCT_VERSION <n.n.n.n>] [PRODUCT_NAME <text>]
#                    [COMPANY <text>] [DESCRIPTION <text>] [COPYRIGHT <text>] [ORIGINAL_FILENAME <name>]
#                    [CODEPAGE <n>] [KEEP_READONLY] [DEPENDS <file or target>...])
#
# Adds the target <name>, built by default, that makes <bundle.exe> with `sfxpack create`. PAYLOAD_DIR packs
# a folder as it is at build time (the build may make it: name what makes it in DEPENDS); FILES stages each
# <source> (generator expressions such as $<TARGET_FILE:my_setup> allowed) under its name in the bundle, '/'
# between folders, in <name>.payload/ of the current binary folder, at build time. The bundle is made again
# exactly when a file it was made from, a payload folder or one of the values changed: sfxpack writes a
# depfile that the build tool reads. Relative paths are read from the current source folder, a relative
# OUTPUT in the current binary folder. PRODUCT_VERSION is FILE_VERSION unless it is given.
#
# The values reach sfxpack through a script that the function writes (<name>.sfxpack.cmake in the current
# binary folder), never through the build tool's command line, which reads ';', '$(' and newlines its own way.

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
    # One bundle, one payload folder and one script per call: configurations built side by side would
    # overwrite each other's.
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): the generator ${CMAKE_GENERATOR} builds several "
                            "configurations into one tree, where they would share one bundle: use Ninja or "
                            "Unix Makefiles, one build folder per configuration")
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
    string(TOLOWER "${arg_EXECUTION_LEVEL}" level)
    if(DEFINED arg_EXECUTION_LEVEL AND NOT level MATCHES "^(asinvoker|highestavailable|requireadministrator)$")
        message(FATAL_ERROR "sfxpack_add_bundle(${name}): EXECUTION_LEVEL '${arg_EXECUTION_LEVEL}' is not "
                            "asInvoker, highestAvailable or requireAdministrator")
    endif()
    if(DEFINED arg_FILE_VERSION AND NOT DEFINED arg_PRODUCT_VERSION)
        set(arg_PRODUCT_VERSION "${arg_FILE_VERSION}")
    endif()

    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${name}.d")
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.sfxpack.cmake")
    # Ninja matches the depfile's target against the output as its build file names it: relative to the top
    # binary folder when inside it. The command runs there.
    set(named_output "${output}")
    if(CMAKE_GENERATOR MATCHES "Ninja")
        file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${output}")
        if(NOT relative MATCHES "^\\.\\./")
            set(named_output "${relative}")
        endif()
    endif()

    # Each argument a bracket argument of its own, never a list element, which ';' or '[' would split or join.
    set(command)
    foreach(argument "$<TARGET_FILE:sfxpack::sfxpack>" create "--output=${named_output}" "--depfile=${depfile}")
        _sfxpack_bracket(argument "${argument}")
        string(APPEND command " ${argument}")
    endforeach()
    foreach(option IN LISTS identity_options)
        if(DEFINED arg_${option})
            set(value "${arg_${option}}")
            if(option STREQUAL "ICON" OR option STREQUAL "MANIFEST")
                get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            endif()
            string(TOLOWER "${option}" flag)
            string(REPLACE "_" "-" flag "${flag}")
            _sfxpack_bracket(value "--${flag}=${value}")
            string(APPEND command " ${value}")
        endif()
    endforeach()
    if(arg_KEEP_READONLY)
        string(APPEND command " --keep-readonly")
    endif()

    set(inputs)
    set(stage_call)
    if(DEFINED arg_PAYLOAD_DIR)
        get_filename_component(payload "${arg_PAYLOAD_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    else()
        set(payload "${CMAKE_CURRENT_BINARY_DIR}/${name}.payload")
        _sfxpack_file_pairs("${name}" pairs inputs ${arg_FILES})
        _sfxpack_bracket(quoted "${payload}")
        set(stage_call "_sfxpack_stage(${quoted}${pairs})\n")
    endif()
    _sfxpack_bracket(quoted "${payload}")
    string(APPEND command " -- ${quoted}")

    _sfxpack_bracket(bundle "${name}")
    _sfxpack_bracket(package "${_SFXPACK_PACKAGE_DIR}/sfxpackBuild.cmake")
    _sfxpack_bracket(top "${CMAKE_BINARY_DIR}")
    string(CONCAT content
         "# Made by sfxpack_add_bundle(${name}); run by the build to make its bundle.\n"
         "set(_SFXPACK_BUNDLE ${bundle})\ninclude(${package})\n${stage_call}"
         "execute_process(COMMAND${command}\n    WORKING_DIRECTORY ${top} RESULT_VARIABLE status)\n"
         "_sfxpack_created(\"\${status}\")\n")
    file(GENERATE OUTPUT "${script}" CONTENT "${content}")

    # CMake's Makefile generators (3.20 to 3.25 at least) add each new depfile's prerequisites to those they
    # recorded before instead of replacing them, so a payload file that was removed would stay a prerequisite,
    # missing, and the bundle would be made again at every build. Without the record they read the new
    # depfile alone.
    set(forget_commands)
    if(CMAKE_GENERATOR MATCHES "Makefiles")
        set(forget_commands COMMAND "${CMAKE_COMMAND}" -E rm -f
            "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/compiler_depend.internal")
    endif()

    # With policy CMP0116, CMake's Ninja generator rewrites a depfile and writes '$' and '#' in names back
    # without their escapes (3.20 to 3.25 at least), so ninja reads other names and the bundle is never up to
    # date. The depfile sfxpack writes is already what ninja reads, its target named as ninja names it.
    cmake_policy(PUSH)
    if(CMAKE_GENERATOR MATCHES "Ninja")
        cmake_policy(SET CMP0116 OLD)
    endif()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -P "${script}"
        ${forget_commands}
        DEPENDS ${inputs} ${arg_DEPENDS} "$<TARGET_FILE:sfxpack::sfxpack>" "${script}"
                "${_SFXPACK_PACKAGE_DIR}/sfxpackBuild.cmake" "${_SFXPACK_PACKAGE_DIR}/sfxpackRules.cmake"
        DEPFILE "${depfile}"
        WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
        COMMENT "Packing ${name} with sfxpack"
        VERBATIM)
    cmake_policy(POP)
    add_custom_target("${name}" ALL DEPENDS "${output}")
    set_target_properties("${name}" PROPERTIES SFXPACK_BUNDLE "${output}")
endfunction()

# The FILES list as bracket arguments of the staging call (source name source name...) and the sources to
# depend on, each source read from the current source folder unless it is absolute or a generator expression.
# A name is checked here unless a generator expression makes it; the staging step checks it once known.
function(_sfxpack_file_pairs name pairs_variable inputs_variable)
    set(pairs)
    set(inputs)
    set(items ${ARGN})
    list(LENGTH items count)
    # A misspelt keyword ends up in FILES: name it before counting.
    foreach(index RANGE 0 ${count} 3)
        if(index LESS count)
            list(GET items ${index} source)
            if(source MATCHES "^[A-Z][A-Z0-9_]+$" AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
                message(FATAL_ERROR "sfxpack_add_bundle(${name}): unknown argument '${source}'")
            endif()
        endif()
    endforeach()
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
            _sfxpack_check_name("${name}" "${inner}")
            _sfxpack_check_unique("${name}" names "${inner}")
        endif()
        if(NOT source MATCHES "^\\$<")
            get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        _sfxpack_bracket(quoted_source "${source}")
        _sfxpack_bracket(quoted_name "${inner}")
        string(APPEND pairs " ${quoted_source} ${quoted_name}")
        list(APPEND inputs "${source}")
    endforeach()
    set(${pairs_variable} "${pairs}" PARENT_SCOPE)
    set(${inputs_variable} "${inputs}" PARENT_SCOPE)
endfunction()

set(_SFXPACK_PACKAGE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/sfxpackRules.cmake")
