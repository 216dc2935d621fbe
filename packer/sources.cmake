# The packer's code without the program's main, shared by its own build and the fuzz targets.

# The one place that picks how the packer reaches the operating system: packer/platform/ declares it, and
# this folder implements it, with the same file names in each system's folder.
# On POSIX the manifest parser needs libxml2, which packer/CMakeLists.txt finds; on Windows it loads the
# system's xmllite.dll itself, and kernel32 is all the folder links.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(SFXPACK_PLATFORM_FOLDER platform/windows)
else()
    set(SFXPACK_PLATFORM_FOLDER platform/posix)
endif()
set(SFXPACK_PLATFORM_SOURCES
    code_page_conversion.cpp
    console.cpp
    file_system.cpp
    interruption.cpp
    manifest_document.cpp
    standard_output.cpp
    system_error.cpp
    text_case.cpp
    writable_file.cpp)
list(TRANSFORM SFXPACK_PLATFORM_SOURCES PREPEND "${SFXPACK_PLATFORM_FOLDER}/")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # UTF-8 to UTF-16 and Windows' path forms, which every other file there uses; the parts of the
    # manifest parser on XmlLite, which libxml2 does in one call on POSIX.
    list(APPEND SFXPACK_PLATFORM_SOURCES
         ${SFXPACK_PLATFORM_FOLDER}/wide.cpp
         ${SFXPACK_PLATFORM_FOLDER}/manifest_encoding.cpp
         ${SFXPACK_PLATFORM_FOLDER}/manifest_tree_builder.cpp
         ${SFXPACK_PLATFORM_FOLDER}/xml_lite_errors.cpp
         ${SFXPACK_PLATFORM_FOLDER}/xml_lite_reader.cpp)
endif()
# The OS entry (main or wmain), which calls the program's own; not part of the library, so the fuzz
# targets and unit tests keep their own main.
set(SFXPACK_ENTRY_SOURCE ${SFXPACK_PLATFORM_FOLDER}/entry.cpp)

set(SFXPACK_CORE_SOURCES
    cli/bundle_identity.cpp
    cli/command_edge.cpp
    cli/command_line.cpp
    cli/console.cpp
    cli/create_command.cpp
    cli/depfile.cpp
    cli/embed_command.cpp
    cli/extract_command.cpp
    cli/info_command.cpp
    cli/info_report.cpp
    cli/list_command.cpp
    cli/list_report.cpp
    cli/verify_command.cpp
    pe/bundle_facts.cpp
    pe/bundle_output.cpp
    pe/bundle_reader.cpp
    pe/bundle_writer.cpp
    pe/execution_level.cpp
    pe/file_kind.cpp
    pe/icon_file.cpp
    pe/installer_detection.cpp
    pe/installer_probe.cpp
    pe/launcher_image.cpp
    pe/level_plan.cpp
    pe/manifest_limits.cpp
    pe/manifest_syntax.cpp
    pe/program_kind.cpp
    pe/manifest_rules.cpp
    pe/pe_checksum.cpp
    pe/pe_image.cpp
    pe/resource_edits.cpp
    pe/resource_tree.cpp
    pe/version_resource.cpp
    archive/archive_reader.cpp
    archive/archive_verdict.cpp
    archive/archive_writer.cpp
    archive/bundle_limits.cpp
    archive/extractor.cpp
    archive/file_archive.cpp
    archive/installer_name.cpp
    archive/pack_plan.cpp
    archive/work_directory_room.cpp
    payload/archive_names.cpp
    payload/code_page.cpp
    payload/code_page_refusals.cpp
    payload/payload_walk.cpp
    payload/windows_names.cpp
    io/byte_source.cpp
    io/file_time.cpp
    io/output_sink.cpp
    io/progress.cpp
    io/regular_file.cpp
    io/sha256.cpp
    io/standard_output.cpp
    io/utf8.cpp
    ${SFXPACK_PLATFORM_SOURCES})
