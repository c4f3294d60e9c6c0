# Install rules and the Debian package, included by the top-level CMakeLists.txt. Installs the
# program, the tune, the desktop entry, the metainfo, the icons drawn by tools/makeicon, the man
# page and the documents under the GNU directory variables (prefix and DESTDIR honoured); `cpack`
# makes a .deb whose dependencies dpkg-shlibdeps works out from the program, from a build
# configured for /usr.

# The package's Maintainer field.
set(TINDROVA_MAINTAINER "The Tindrova authors <tindrova@example.org>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The man page and the metainfo carry the version; the man page and the changelog go in
# compressed (gzip -n: no name or time stamp, so the same source gives the same bytes).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(dist_dir ${CMAKE_CURRENT_BINARY_DIR}/dist)
set(TINDROVA_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/tindrova)
configure_file(dist/tindrova.6.in ${dist_dir}/tindrova.6 @ONLY)
configure_file(dist/tindrova.metainfo.xml.in ${dist_dir}/${TINDROVA_APP_ID}.metainfo.xml @ONLY)
configure_file(dist/tindrova.desktop.in ${dist_dir}/${TINDROVA_APP_ID}.desktop @ONLY)
configure_file(dist/changelog ${dist_dir}/changelog COPYONLY)
foreach(name tindrova.6 changelog)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nkf ${dist_dir}/${name} RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip ${dist_dir}/${name} failed: ${gzip_result}")
  endif()
endforeach()

install(TARGETS tindrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES tindrova.mp3 DESTINATION ${CMAKE_INSTALL_DATADIR}/tindrova)
install(FILES ${dist_dir}/${TINDROVA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist_dir}/${TINDROVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${TINDROVA_ICON_SIZES})
  install(FILES ${TINDROVA_ICON_DIR}/tindrova-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tindrova.png)
endforeach()
install(FILES ${dist_dir}/tindrova.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES README.md LICENSE dist/copyright ${dist_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tindrova)
set(CPACK_PACKAGE_VENDOR "the Tindrova authors")
set(CPACK_PACKAGE_CONTACT "${TINDROVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small real-time graphics demo with bouncing balls and a tune")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build[^/]*/" "/\\.cache/" "/fuzz/build/")
set(CPACK_GENERATOR TGZ)
find_program(DPKG_PROGRAM dpkg)
if(DPKG_PROGRAM)
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian package installs under /usr, and what it holds must say so: the program looks for
# the tune in the data folder it was configured with, and the man page names that folder and
# the documents'. So the package is made only from a build configured for /usr
# (cmake/package.cmake refuses any other); the files go where the build says.
set(CPACK_TINDROVA_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package.cmake)
# Debian keeps its games section for programs in /usr/games; this one goes to bin.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# On a Wayland desktop that leaves window decorations to the program (weston, GNOME), SDL draws
# the window's title bar through libdecor, which draws nothing without a plugin: recommend the one
# libdecor itself recommends, so that a system installed without its recommends still gets it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
# CPack puts the summary above this as the first line of the Description field.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Eight balls drop into a white V-shaped valley, bounce, shrink with every hit
and come back at the top in a new colour, while a line of text scrolls across
the top in a built-in stroke font and the team's own tune plays. Every frame is
drawn sixty times a second by the program's own integer rasteriser into an
800x600 picture, shown full-screen or in a window.")
include(CPack)
