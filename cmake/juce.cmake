# JUCE from the Debian module sources, compiled once into one static library.
# Every JUCE_* define is PUBLIC so all translation units see one configuration.
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "JUCE module sources")
if(NOT EXISTS ${JUCE_MODULES_DIR}/juce_core/juce_core.h)
  message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR}: run scripts/setup.sh")
endif()

set(KEL_JUCE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors
  juce_audio_utils juce_opengl)

set(_juce_sources)
set(_juce_avail)
foreach(m IN LISTS KEL_JUCE_MODULES)
  if(m STREQUAL "juce_gui_basics")
    # The window module with Kel's reach into a native window's frame clock.
    list(APPEND _juce_sources ${CMAKE_SOURCE_DIR}/ui/windows/toolkit/juce_gui_basics_paced.cpp)
  else()
    list(APPEND _juce_sources ${JUCE_MODULES_DIR}/${m}/${m}.cpp)
  endif()
  list(APPEND _juce_avail JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()
list(APPEND _juce_sources ${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp)

add_library(juce_static STATIC ${_juce_sources})
target_include_directories(juce_static SYSTEM PUBLIC ${JUCE_MODULES_DIR})
set(_lv2 ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK)
target_include_directories(juce_static SYSTEM PRIVATE
  ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK
  ${_lv2} ${_lv2}/lv2 ${_lv2}/serd ${_lv2}/sord ${_lv2}/sord/src ${_lv2}/sratom ${_lv2}/lilv ${_lv2}/lilv/src)
target_compile_definitions(juce_static PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_STANDALONE_APPLICATION=1 ${_juce_avail}
  JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=1 JUCE_WEB_BROWSER=0 JUCE_DISPLAY_SPLASH_SCREEN=0
  # Kel's audio client is "kel" in JACK, as its MIDI client; the toolkit leaves the name
  # out of its JACK device lists.
  JUCE_ALSA=1 JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="kel" JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_PLUGINHOST_LADSPA=0
  JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1 JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_STRICT_REFCOUNTEDPOINTER=1 JUCE_DISABLE_JUCE_VERSION_PRINTING=1
  $<$<CONFIG:Debug>:DEBUG=1> $<$<CONFIG:Debug>:_DEBUG=1>
  $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_DEPS REQUIRED IMPORTED_TARGET
  alsa freetype2 libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib gl)
pkg_check_modules(JUCE_HDRS REQUIRED x11 xext xrandr xinerama xcursor jack libcurl)
target_link_libraries(juce_static PUBLIC PkgConfig::JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
# One section per function and datum: programs linked with --gc-sections (kel, the ALSA
# driver) keep only the toolkit code they reach.
target_compile_options(juce_static PRIVATE -w -ffunction-sections -fdata-sections)
# JUCE's own code keeps default visibility: it is linked into the executable only.
set_target_properties(juce_static PROPERTIES CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
