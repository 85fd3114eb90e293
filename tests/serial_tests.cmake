# Read by ctest after the discovered tests: tests that need the machine to themselves.
# The MIDI tests over a JACK server: under a full machine the server's cycles go on without
# a client that runs late, and the notes of that cycle are lost on the way back to the test.
foreach(_t IN LISTS test_media_TESTS)
  if(_t MATCHES "^MidiJack\\.")
    set_tests_properties("${_t}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
