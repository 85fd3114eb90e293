# Plug-in bundles: kel_add_bundle(name [TARGET target] [OUTPUT_DIR dir] [ABI_VERSION n] [ENTRY symbol]
#                                 [NO_EXPORTS_CHECK] SOURCES src... [OBJECTS class...] [RESOURCES file...]
#                                 [EXPORTS function...])
# builds <dir>/<name>.klo/<name>.so and its information dictionary <dir>/<name>.klo/Info.json.
# The shared object links no kernel code: it binds to the functions the executable
# exports when it is loaded, and exports nothing but its entry (ext_main) and the functions
# named under EXPORTS (declared KEL_BUNDLE_API), which it gives other bundles.
# TARGET names the build target bundle_<target> when the bundle's name cannot be one ("phasor~").
# RESOURCES are copied into <name>.klo/Resources/, where the bundle finds them at run time.
# OBJECTS names the classes the bundle registers under names other than its own; they
# go into the init file init/<name>-objectmappings.txt as "objectfile" messages, so the
# loader knows which bundle to load for them.
# The test bundle_exports.<name> checks that the shared object defines only its entry and
# its EXPORTS, and that every function it needs is exported by the application.
file(STRINGS ${CMAKE_SOURCE_DIR}/kernel/kel_types.h _kel_abi_line REGEX "^#define KEL_ABI_VERSION ")
string(REGEX REPLACE "^#define KEL_ABI_VERSION ([0-9]+).*" "\\1" KEL_ABI_VERSION "${_kel_abi_line}")
set(KEL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/externals)
set(KEL_BUNDLE_GLUE ${CMAKE_SOURCE_DIR}/externals/glue/kel_glue.cpp)
# Start-up loads every file of the "init" folder of the search path; the build tree is on it.
set(KEL_INIT_DIR ${CMAKE_BINARY_DIR}/init)
set(KEL_BUNDLE_EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/bundle_exports.cmake)

function(kel_add_bundle name)
  cmake_parse_arguments(B "NO_EXPORTS_CHECK" "TARGET;OUTPUT_DIR;ABI_VERSION;ENTRY" "SOURCES;OBJECTS;RESOURCES;EXPORTS" ${ARGN})
  if(NOT B_SOURCES)
    set(B_SOURCES ${B_UNPARSED_ARGUMENTS})
  endif()
  if(NOT B_OUTPUT_DIR)
    set(B_OUTPUT_DIR ${KEL_BUNDLE_DIR})
  endif()
  if(NOT DEFINED B_ABI_VERSION)
    set(B_ABI_VERSION ${KEL_ABI_VERSION})
  endif()
  if(NOT B_ENTRY)
    set(B_ENTRY ext_main)
  endif()
  set(_dir ${B_OUTPUT_DIR}/${name}.klo)
  if(B_TARGET)
    set(_target bundle_${B_TARGET})
  else()
    set(_target bundle_${name})
  endif()
  add_library(${_target} MODULE ${B_SOURCES} ${KEL_BUNDLE_GLUE})
  target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${_target} PRIVATE ${KEL_WARNINGS})
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  set(_global ${B_ENTRY} ${B_EXPORTS})
  list(JOIN _global "; " _global)
  file(WRITE ${_map} "{\n  global: ${_global};\n  local: *;\n};\n")
  target_link_options(${_target} PRIVATE -Wl,--version-script=${_map})
  if(B_EXPORTS)
    # The bundle's own calls to what it exports stay its own, whatever else defines those names.
    target_link_options(${_target} PRIVATE -Wl,-Bsymbolic)
  endif()
  set_target_properties(${_target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${_dir}
    LINK_DEPENDS ${_map})
  file(GENERATE OUTPUT ${_dir}/Info.json CONTENT
"{
\t\"CFBundleName\" : \"${name}\",
\t\"CFBundleExecutable\" : \"${name}.so\",
\t\"CFBundlePackageType\" : \"iLaX\",
\t\"CFBundleVersion\" : \"${PROJECT_VERSION}\",
\t\"KelABIVersion\" : ${B_ABI_VERSION}
}
")
  foreach(r IN LISTS B_RESOURCES)
    get_filename_component(_rname ${r} NAME)
    add_custom_command(TARGET ${_target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}/Resources
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${r} ${_dir}/Resources/${_rname} VERBATIM)
  endforeach()
  # The bundles Kel ships (those of externals/, not the test bundles) get reference pages.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/externals/" _in_externals)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "/test_bundles/" _in_tests)
  list(GET B_SOURCES 0 _first)
  string(FIND "${_first}" "${CMAKE_SOURCE_DIR}/tests/" _from_tests)
  if(_in_externals EQUAL 0 AND _in_tests EQUAL -1 AND NOT _from_tests EQUAL 0 AND B_OUTPUT_DIR STREQUAL KEL_BUNDLE_DIR)
    set_property(GLOBAL APPEND PROPERTY KEL_SHIPPED_BUNDLES ${_dir})
    set_property(GLOBAL APPEND PROPERTY KEL_SHIPPED_BUNDLE_TARGETS ${_target})
  endif()
  if(B_OBJECTS)
    set(_lines "")
    foreach(o IN LISTS B_OBJECTS)
      string(APPEND _lines "kel objectfile ${o} ${name} ${name};\n")
    endforeach()
    file(GENERATE OUTPUT ${KEL_INIT_DIR}/${name}-objectmappings.txt CONTENT "${_lines}")
  endif()
  if(NOT B_NO_EXPORTS_CHECK AND TARGET kel)
    list(JOIN B_EXPORTS "," _exports_arg)
    add_test(NAME bundle_exports.${name}
      COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE:${_target}> -DHOST=$<TARGET_FILE:kel> -DENTRY=${B_ENTRY}
              "-DEXPORTS=${_exports_arg}"
              -DNM=${CMAKE_NM} -P ${KEL_BUNDLE_EXPORTS_CHECK})
  endif()
endfunction()

# Executables that load bundles must carry every kernel function, not only those they call themselves.
# CORE: a program of the floors below the windows carries the core library alone.
function(kel_export_engine target)
  cmake_parse_arguments(E "CORE" "" "" ${ARGN})
  # The core first: its objects' start-up code runs before that of the floors built on it.
  set(_libs kel_core)
  if(NOT E_CORE)
    list(APPEND _libs kel_engine)
  endif()
  set(_files "")
  foreach(l IN LISTS _libs)
    list(APPEND _files "$<TARGET_FILE:${l}>")
  endforeach()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${_files} "LINKER:--no-whole-archive")
  add_dependencies(${target} ${_libs})
endfunction()
