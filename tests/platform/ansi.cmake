# Drivers for the renderer and console tests (tests/e2e/test_ansi_*.py):
# ansi_render prints the cells a byte stream leaves on the screen;
# console_demo shows an ANSI screen on the real terminal and logs keys.
# The renderer lives in the console library, so they need nothing else.
foreach(_tool ansi_render console_demo)
  add_executable(${_tool} ${PROJECT_SOURCE_DIR}/tests/platform/tools/${_tool}.cpp)
  target_link_libraries(${_tool} PRIVATE platform_console)
  set_target_properties(${_tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endforeach()
