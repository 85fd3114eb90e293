# Plug-in bundles: kel_add_bundle(name [OUTPUT_DIR dir] [ABI_VERSION n] [ENTRY symbol] SOURCES src...)
# builds <dir>/<name>.klo/<name>.so and its information dictionary <dir>/<name>.klo/Info.json.
# The shared object links no kernel code: it binds to the functions the executable
# exports when it is loaded, and exports nothing but its entry (ext_main).
file(STRINGS ${CMAKE_SOURCE_DIR}/kernel/kel_types.h _kel_abi_line REGEX "^#define KEL_ABI_VERSION ")
string(REGEX REPLACE "^#define KEL_ABI_VERSION ([0-9]+).*" "\\1" KEL_ABI_VERSION "${_kel_abi_line}")
set(KEL_BUNDLE_DIR ${CMAKE_BINARY_DIR}/externals)
set(KEL_BUNDLE_GLUE ${CMAKE_SOURCE_DIR}/externals/glue/kel_glue.cpp)

function(kel_add_bundle name)
  cmake_parse_arguments(B "" "OUTPUT_DIR;ABI_VERSION;ENTRY" "SOURCES" ${ARGN})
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
  set(_target bundle_${name})
  add_library(${_target} MODULE ${B_SOURCES} ${KEL_BUNDLE_GLUE})
  target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${_target} PRIVATE ${KEL_WARNINGS})
  set(_map ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  file(WRITE ${_map} "{\n  global: ${B_ENTRY};\n  local: *;\n};\n")
  target_link_options(${_target} PRIVATE -Wl,--version-script=${_map})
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
endfunction()

# Executables that load bundles must carry every kernel function, not only those they call themselves.
function(kel_export_engine target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE
    "LINKER:--whole-archive" "$<TARGET_FILE:kel_engine>" "LINKER:--no-whole-archive")
  add_dependencies(${target} kel_engine)
endfunction()
