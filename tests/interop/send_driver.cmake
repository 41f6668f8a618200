add_executable(send_driver ${PROJECT_SOURCE_DIR}/tests/interop/send_driver.cpp)
target_link_libraries(send_driver PRIVATE transfer)
# The interop tests find it at the top of the build tree.
set_target_properties(send_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
