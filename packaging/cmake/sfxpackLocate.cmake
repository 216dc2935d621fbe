# Finds the sfxpack program for the package and for its CPack script, from where this file lies:
# <prefix>/lib/cmake/sfxpack/ holds it, and the program is <prefix>/bin/sfxpack (an installation such as the
# Debian package's) or <prefix>/sfxpack.exe (the unpacked Windows zip, and build/sfxpack in the source
# tree's build). Nothing here is absolute, so a moved installation still finds its own program.
#
# _sfxpack_locate(<variable> <given>): <variable> is set to <given> when that is set, else to the program
# found beside the package, else to "" (the caller says what to set).
function(_sfxpack_locate variable given)
    if(given)
        set(${variable} "${given}" PARENT_SCOPE)
        return()
    endif()
    get_filename_component(prefix "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../.." ABSOLUTE)
    foreach(candidate bin/sfxpack bin/sfxpack.exe sfxpack sfxpack.exe)
        if(NOT IS_DIRECTORY "${prefix}/${candidate}" AND EXISTS "${prefix}/${candidate}")
            set(${variable} "${prefix}/${candidate}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${variable} "" PARENT_SCOPE)
endfunction()
