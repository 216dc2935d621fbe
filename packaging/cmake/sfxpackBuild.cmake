# Included at build time by the script that sfxpack_add_bundle writes for each bundle (<name>.sfxpack.cmake),
# which sets _SFXPACK_BUNDLE, stages the FILES and runs `sfxpack create`.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/sfxpackRules.cmake")

# _sfxpack_stage(<stage> <source> <name> [<source> <name>]...): makes the folder <stage> hold exactly the
# given files, each copied with its modification time under its name in the bundle. A file whose copy is
# already the same, contents and time, is left alone, and one no longer named is removed, so that the
# folder's times change only when its contents do. Names made by generator expressions are checked here,
# with the same rules as the others. Each argument is read from ARGV<n>, exactly as given.
function(_sfxpack_stage stage)
    math(EXPR last "${ARGC} - 1")
    set(names)
    foreach(index RANGE 2 ${last} 2)
        set(name "${ARGV${index}}")
        _sfxpack_check_name("${_SFXPACK_BUNDLE}" "${name}")
        _sfxpack_check_unique("${_SFXPACK_BUNDLE}" names "${name}")
    endforeach()

    set(wanted)
    foreach(index RANGE 2 ${last} 2)
        math(EXPR source_index "${index} - 1")
        set(source "${ARGV${source_index}}")
        set(name "${ARGV${index}}")
        if(IS_DIRECTORY "${source}" OR NOT EXISTS "${source}")
            message(FATAL_ERROR "sfxpack_add_bundle(${_SFXPACK_BUNDLE}): ${source}: is not a file, so it cannot "
                                "be staged as ${name}")
        endif()
        set(target "${stage}/${name}")
        list(APPEND wanted "${target}")
        if(EXISTS "${target}")
            execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${source}" "${target}"
                            RESULT_VARIABLE differs)
            file(TIMESTAMP "${source}" source_time "%s" UTC)
            file(TIMESTAMP "${target}" target_time "%s" UTC)
            if(differs EQUAL 0 AND source_time STREQUAL target_time)
                continue()
            endif()
            file(REMOVE "${target}")
        endif()
        # file(COPY) keeps the time but not the name: copy into a folder of its own, then rename.
        get_filename_component(folder "${target}" DIRECTORY)
        set(carrier "${stage}/.sfxpack-stage")
        file(REMOVE_RECURSE "${carrier}")
        file(COPY "${source}" DESTINATION "${carrier}")
        get_filename_component(base "${source}" NAME)
        file(MAKE_DIRECTORY "${folder}")
        file(RENAME "${carrier}/${base}" "${target}")
        file(REMOVE_RECURSE "${carrier}")
    endforeach()

    file(GLOB_RECURSE present LIST_DIRECTORIES false "${stage}/*")
    foreach(file IN LISTS present)
        if(NOT file IN_LIST wanted)
            file(REMOVE "${file}")
        endif()
    endforeach()
    # Folders left empty by a removal would be warned about by sfxpack; deepest first.
    file(GLOB_RECURSE folders LIST_DIRECTORIES true "${stage}/*")
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
        if(IS_DIRECTORY "${folder}")
            file(GLOB inside "${folder}/*")
            if(NOT inside)
                file(REMOVE_RECURSE "${folder}")
            endif()
        endif()
    endforeach()
endfunction()

# _sfxpack_created(<exit status of sfxpack create>): sfxpack has said why already.
function(_sfxpack_created status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "sfxpack_add_bundle(${_SFXPACK_BUNDLE}): sfxpack create failed (${status}); its "
                            "message is above")
    endif()
endfunction()
