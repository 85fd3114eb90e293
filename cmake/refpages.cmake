# The reference pages: the built program writes a page for every box class of its own and
# of the bundles Kel ships, into refpages/ of the build tree (on the build tree's search
# path, beside the program) and, installed, into docs/refpages of Kel's support folder. A
# fresh program or bundle, or a changed digest table, writes them again; nothing else does.
if(TARGET kel)
  get_property(_dirs GLOBAL PROPERTY KEL_SHIPPED_BUNDLES)
  get_property(_targets GLOBAL PROPERTY KEL_SHIPPED_BUNDLE_TARGETS)
  list(JOIN _dirs "\n" _lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/refpages-bundles.txt CONTENT "${_lines}\n")
  set(_pages ${CMAKE_BINARY_DIR}/refpages)
  set(_home ${CMAKE_BINARY_DIR}/refpages-run)
  set(_digests ${CMAKE_SOURCE_DIR}/help/refdigests.txt)
  add_custom_command(OUTPUT ${_pages}/.written
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_pages} ${_home}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pages} ${_home}
    # A run of its own: its preferences and caches stay in the build tree.
    COMMAND env -u DISPLAY XDG_CONFIG_HOME=${_home}/config XDG_DATA_HOME=${_home}/data XDG_CACHE_HOME=${_home}/cache
            $<TARGET_FILE:kel> --headless --write-refpages ${_pages} --refpage-digests ${_digests}
            --refpage-bundles ${CMAKE_BINARY_DIR}/refpages-bundles.txt
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_home}
    COMMAND ${CMAKE_COMMAND} -E touch ${_pages}/.written
    DEPENDS kel ${_targets} ${_digests} ${CMAKE_BINARY_DIR}/refpages-bundles.txt
    COMMENT "Writing the reference pages"
    VERBATIM)
  add_custom_target(refpages ALL DEPENDS ${_pages}/.written)
  # Under docs/ of the support folder, which an installed Kel searches with its subfolders.
  install(DIRECTORY ${_pages}/ DESTINATION share/kel/docs/refpages FILES_MATCHING PATTERN "*.kelref.xml")
endif()
