# Installs the build into a scratch prefix and runs the installed extractor from there.
# Usage: cmake -DBUILD_DIR=... -DPREFIX=... -DDESKTOP_ID=... -P installed_tree_test.cmake
foreach(var BUILD_DIR PREFIX DESKTOP_ID)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

foreach(file
        bin/kestrova
        bin/kestrova-extract
        share/applications/${DESKTOP_ID}.desktop
        share/icons/hicolor/scalable/apps/${DESKTOP_ID}.svg
        share/metainfo/${DESKTOP_ID}.metainfo.xml
        share/man/man1/kestrova.1.gz
        share/man/man1/kestrova-extract.1.gz
        share/bash-completion/completions/kestrova-extract
        share/doc/kestrova/copyright)
    if(NOT EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

# The Debian changelog and the lintian overrides belong to the package alone.
foreach(file share/doc/kestrova/changelog.Debian.gz share/lintian/overrides/kestrova)
    if(EXISTS "${PREFIX}/${file}")
        message(FATAL_ERROR "installed outside the package: ${file}")
    endif()
endforeach()

# The program reads its splash picture and its guide from its own folder, the one bin/kestrova leads to.
file(REAL_PATH "${PREFIX}/bin/kestrova" program)
get_filename_component(programDir "${program}" DIRECTORY)
foreach(file Kbo.dll guide.html)
    if(NOT EXISTS "${programDir}/${file}")
        message(FATAL_ERROR "${file} is not beside the installed program (${programDir})")
    endif()
endforeach()
string(FIND "${program}" "${PREFIX}/" inPrefix)
if(NOT inPrefix EQUAL 0)
    message(FATAL_ERROR "bin/kestrova leads out of the prefix: ${program}")
endif()

execute_process(COMMAND "${PREFIX}/bin/kestrova-extract" --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed kestrova-extract --help failed (${rc}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "^usage: kestrova-extract ")
    message(FATAL_ERROR "unexpected --help text:\n${out}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
