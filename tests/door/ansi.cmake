# Drivers for the renderer and console tests (tests/e2e/test_ansi_*.py):
# ansi_render prints the cells a byte stream leaves on the screen;
# console_demo shows an ANSI screen on the real terminal and logs keys.
# They build the renderer from its source so that they need nothing of the
# door but the renderer and the console.
foreach(_tool ansi_render console_demo)
  add_executable(${_tool} ${PROJECT_SOURCE_DIR}/tests/door/tools/${_tool}.cpp
                          ${PROJECT_SOURCE_DIR}/src/door/local_ansi_device.cpp)
  target_link_libraries(${_tool} PRIVATE platform_console)
  set_target_properties(${_tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endforeach()
