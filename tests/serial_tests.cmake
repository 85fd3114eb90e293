# Read by ctest after the discovered tests: tests that need the machine to themselves.
# The tests over a JACK server: under a full machine the server's cycles go on without a
# client that runs late, and a MIDI note or an audio block of that cycle is lost on the way
# back to the test.
foreach(_t IN LISTS test_media_TESTS test_media_audio_toolkit_TESTS)
  if(_t MATCHES "^(MidiJack|JackDevice)\\.")
    set_tests_properties("${_t}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
