# What sfxpack_add_bundle checks when it is called and again at build time, once generator expressions are
# known, so that a name reads the same and fails the same whichever way it came.

# _sfxpack_check_name(<bundle> <name>): stops with an error unless <name> is a relative path inside the
# bundle, '/' between its folders.
function(_sfxpack_check_name bundle name)
    if(name STREQUAL "" OR name MATCHES "^/|^[A-Za-z]:|\\\\|(^|/)\\.\\.?(/|$)|//|/$")
        message(FATAL_ERROR "sfxpack_add_bundle(${bundle}): FILES: '${name}' is not a name inside the bundle: "
                            "give a relative path with '/' between folders, no '.' or '..'")
    endif()
endfunction()

# _sfxpack_check_unique(<bundle> <names variable> <name>): Windows takes Setup.exe and setup.exe for the same
# file, so names are compared without their case; <name> is added to the list in <names variable>.
function(_sfxpack_check_unique bundle names_variable name)
    string(TOLOWER "${name}" folded)
    set(names "${${names_variable}}")
    if(folded IN_LIST names)
        message(FATAL_ERROR "sfxpack_add_bundle(${bundle}): FILES: '${name}' is given twice (names in a "
                            "bundle are compared without their case, as Windows does)")
    endif()
    list(APPEND names "${folded}")
    set(${names_variable} "${names}" PARENT_SCOPE)
endfunction()

# _sfxpack_bracket(<variable> <text>): <text> as one bracket argument, which CMake reads back exactly, with
# no list splitting, escapes or variable references. CMake drops a newline right after the opening bracket,
# so a text that starts with one gets one more.
function(_sfxpack_bracket variable text)
    if(text MATCHES "^\n")
        string(PREPEND text "\n")
    endif()
    set(equals "")
    while(text MATCHES "]${equals}]")
        string(APPEND equals "=")
    endwhile()
    set(${variable} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()
