# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE, set in install.cmake):
# refuses a Debian package from a build configured for another prefix than /usr, whose program
# and man page would name folders the package does not have.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_TINDROVA_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "tindrova: a Debian package installs under /usr, but this build is configured for "
                      "'${CPACK_TINDROVA_INSTALL_PREFIX}'; configure it with -DCMAKE_INSTALL_PREFIX=/usr first")
endif()
