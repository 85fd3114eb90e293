# The installed Kel: what `cmake --install` puts under a prefix, and the Debian package
# `cpack -G DEB` makes of the same files. The installed program finds everything relative
# to its own folder (<bin>/../share/kel, <bin>/../lib/kel), so the prefix is free and the
# folders below are fixed rather than taken from the platform's library-folder rules.
if(NOT TARGET kel)
  return()
endif()

set(KEL_INSTALL_SHARE share/kel)
set(KEL_INSTALL_BUNDLES lib/kel/externals)

# The program, and the helpers it starts: the web view's program beside it (where the web
# views look for it), the relaunch helper in its private program folder.
install(TARGETS kel RUNTIME DESTINATION bin)
if(TARGET kel-webview)
  install(TARGETS kel-webview RUNTIME DESTINATION bin)
endif()
if(TARGET relaunch)
  install(TARGETS relaunch RUNTIME DESTINATION libexec/kel)
endif()

# The bundles Kel ships (not the tests'), the MIDI drivers among them, and the start-up
# files that name the classes a shipped bundle registers under other names.
get_property(_kel_shipped GLOBAL PROPERTY KEL_SHIPPED_BUNDLES)
foreach(_dir IN LISTS _kel_shipped)
  install(DIRECTORY ${_dir} DESTINATION ${KEL_INSTALL_BUNDLES} USE_SOURCE_PERMISSIONS)
  get_filename_component(_name ${_dir} NAME)
  string(REGEX REPLACE "\\.klo$" "" _name "${_name}")
  install(FILES ${KEL_INIT_DIR}/${_name}-objectmappings.txt DESTINATION ${KEL_INSTALL_SHARE}/init OPTIONAL)
endforeach()
foreach(_driver alsa jack)
  if(TARGET bundle_${_driver})
    install(DIRECTORY ${KEL_BUNDLE_DIR}/mididrivers/${_driver}.klo DESTINATION ${KEL_INSTALL_BUNDLES}/mididrivers
            USE_SOURCE_PERMISSIONS)
  endif()
endforeach()

# Kel's support folder: the interface definitions, themes, lessons and media of resources/
# (the desktop files there go to the desktop's own folders below), and the examples.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${KEL_INSTALL_SHARE} PATTERN desktop EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${KEL_INSTALL_SHARE}/examples)

# The desktop: the application's entry, its icon in the default theme, Kel's file types.
set(_desktop ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${_desktop}/kel.desktop DESTINATION share/applications)
install(FILES ${_desktop}/kel.xml DESTINATION share/mime/packages)
install(FILES ${_desktop}/kel.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(_size 48 256)
  install(FILES ${_desktop}/kel-${_size}.png DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME kel.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION share/doc/kel RENAME copyright)

# The Debian package: the same files under /usr, its dependencies read from the programs
# and bundles by dpkg-shlibdeps. The desktop's caches (file types, entries, icons) are
# brought up to date by the triggers of the packages that own them: no scripts of its own.
set(CPACK_PACKAGE_NAME kel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual dataflow programming environment for music, sound and media")
set(CPACK_PACKAGE_DESCRIPTION "Kel builds programs, called patchers, from boxes joined by patch cords on a canvas.
Every box holds an object that talks by typed messages; plug-in bundles add classes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the libraries the toolkit and Kel open while running (the
# X libraries, libcrypto on first use, libcurl for web requests) and the fonts Kel draws with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libxfixes3, fontconfig-config, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libssl${KEL_CRYPTO_MAJOR}, libcurl4")
# A hidden folder: the build tree's own folder is on its search path, and the package's
# staging copy of the support files must not be found there.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/.package)
include(CPack)

# Its tests: the build tree installed into a temporary prefix and used from there.
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
