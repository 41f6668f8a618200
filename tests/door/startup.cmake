# The start-up tests (tests/door/test_startup*.cpp) read options and drop
# files, which live in the start-up library on top of the browser.
if(TARGET door_tests AND TARGET door_startup)
  target_link_libraries(door_tests PRIVATE door_startup)
endif()
