# The Windows program, included by the top-level CMakeLists.txt in a build for Windows: a program
# of the GUI subsystem (no console window of its own; system/streams_windows.cpp attaches to the
# console it was started from), its resources (icon, version information, manifest) and the
# folder `cmake --install` fills, which scripts/cross.sh zips:
#   tindrova.exe, libmpg123-0.dll, tindrova/tindrova.mp3 (the data folder beside the program),
#   README.txt and LICENSE.txt (CRLF line ends, for Notepad).
set_target_properties(tindrova PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME tindrova)

# SDL2 is linked in: its static library wants the Windows libraries its pkg-config file lists
# for static linking (not SDL2main: the program has its own main).
list(FILTER SDL2_STATIC_LDFLAGS EXCLUDE REGEX "SDL2main|^-mwindows$")
target_link_libraries(tindrova PRIVATE ${SDL2_STATIC_LDFLAGS})
get_target_property(sdl2_libraries PkgConfig::SDL2 INTERFACE_LINK_LIBRARIES)
list(FILTER sdl2_libraries EXCLUDE REGEX "SDL2main")
get_target_property(sdl2_options PkgConfig::SDL2 INTERFACE_COMPILE_OPTIONS)
list(FILTER sdl2_options EXCLUDE REGEX "^-Dmain=")
set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES "${sdl2_libraries}"
                      INTERFACE_COMPILE_OPTIONS "${sdl2_options}")

# The icon file, drawn as the other icons are.
set(ico ${PROJECT_BINARY_DIR}/icons/tindrova.ico)
add_custom_command(
  OUTPUT ${ico}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
  COMMAND ${TINDROVA_MAKEICON_RUN} ${PROJECT_BINARY_DIR}/icons ico
  DEPENDS makeicon
  COMMENT "Drawing the Windows icon")
add_custom_target(windows_icon DEPENDS ${ico})
add_dependencies(tindrova windows_icon)
set(TINDROVA_ICO ${ico})
set(TINDROVA_MANIFEST ${PROJECT_BINARY_DIR}/tindrova.manifest)
set(TINDROVA_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(TINDROVA_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
configure_file(dist/windows/tindrova.manifest ${TINDROVA_MANIFEST} @ONLY)
configure_file(dist/windows/tindrova.rc.in ${PROJECT_BINARY_DIR}/tindrova.rc @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/tindrova.rc PROPERTIES
                            OBJECT_DEPENDS "${ico};${TINDROVA_MANIFEST}")
enable_language(RC)
target_sources(tindrova PRIVATE ${PROJECT_BINARY_DIR}/tindrova.rc)

# The texts with Windows' line ends.
foreach(text README.md LICENSE)
  get_filename_component(name ${text} NAME_WE)
  file(READ ${text} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${PROJECT_BINARY_DIR}/windows/${name}.txt "${content}")
endforeach()

# libmpg123's DLL, found beside its import library's folder (bin/ of the dependencies).
pkg_get_variable(mpg123_prefix libmpg123 prefix)
file(GLOB mpg123_dll ${mpg123_prefix}/bin/libmpg123*.dll)
install(TARGETS tindrova RUNTIME DESTINATION .)
install(FILES ${mpg123_dll} DESTINATION .)
install(FILES tindrova.mp3 DESTINATION tindrova)
install(FILES ${PROJECT_BINARY_DIR}/windows/README.txt ${PROJECT_BINARY_DIR}/windows/LICENSE.txt
        DESTINATION .)

# The plain SDL player the program's sound under wine is held to (tests/windows_program.sh):
# built by scripts/cross.sh --tests windows, never installed.
add_executable(wine_sound_peer EXCLUDE_FROM_ALL tests/wine_sound_peer.cpp)
target_include_directories(wine_sound_peer PRIVATE bench)
target_link_libraries(wine_sound_peer PRIVATE PkgConfig::SDL2 ${SDL2_STATIC_LDFLAGS})
