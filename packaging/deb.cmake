# The Debian package, made by CPack from the install rules: `cpack -G DEB` in the build
# folder (packaging/build_deb.sh builds first and does that).
#
# Run-time dependencies: dpkg-shlibdeps reads them from the linked libraries of the two
# programs; the FFmpeg libraries are opened with dlopen, so the packages holding exactly
# the sonames the loader asks for are added here, read from the loader's table.
file(STRINGS "${CMAKE_SOURCE_DIR}/src/media/ff_loader.cpp" sonameLines
    REGEX "\"lib[a-z]+\\.so\\.[0-9]+\"")
set(ffmpegPackages)
foreach(line IN LISTS sonameLines)
    string(REGEX MATCH "\"lib([a-z]+)\\.so\\.([0-9]+)\"" _ "${line}")
    # Debian names a library package after the soname: libavcodec.so.59 is in libavcodec59.
    list(APPEND ffmpegPackages "lib${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
endforeach()
list(SORT ffmpegPackages)
list(LENGTH ffmpegPackages ffmpegCount)
if(NOT ffmpegCount EQUAL 7)
    message(FATAL_ERROR "expected the seven FFmpeg sonames in src/media/ff_loader.cpp, "
                        "found: ${ffmpegPackages}")
endif()
# The window's texts are laid out for Liberation Sans when Arial is missing;
# the extractor's contact sheets draw their labels in DejaVu Sans.
set(extraDepends ${ffmpegPackages} fonts-liberation fonts-dejavu-core)
list(JOIN extraDepends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_PACKAGE_NAME "kestrova")
set(CPACK_PACKAGE_VENDOR "Orvalle Studio")
set(CPACK_PACKAGE_CONTACT "Orvalle Studio <support@orvalle.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.orvalle.example/kestrova/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a video into still pictures")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova loads one video, previews it and writes still pictures of it: mark a
start and an end point, choose how many pictures to take per second, an output
size, a colour effect and a picture format (JPEG, PNG, WebP, AVIF, BMP, TIFF,
Targa, PCX, icon, GIF or animated GIF), and convert.
kestrova-extract runs the same job from the command line.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

# The Debian changelog and the lintian overrides go into the package only, so they form
# their own install component, left out of a plain `cmake --install`.
set(debChangelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz")
add_custom_command(OUTPUT "${debChangelog}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/deb/changelog"
            "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian"
    COMMAND "${GZIP_PROGRAM}" -9 -n -f "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/deb/changelog"
    VERBATIM)
add_custom_target(deb_changelog ALL DEPENDS "${debChangelog}")
install(FILES "${debChangelog}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kestrova"
    COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/deb/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME kestrova
    COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};Kestrova;Unspecified;/"
    "${CMAKE_BINARY_DIR};Kestrova;debian;/")

set(CPACK_GENERATOR "DEB")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/deb")
include(CPack)
