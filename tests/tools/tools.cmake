file(GLOB _tools_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/tools/test_*.cpp)
add_executable(tools_tests ${_tools_tests})
target_link_libraries(tools_tests PRIVATE snapshot GTest::gtest_main)
gtest_discover_tests(tools_tests DISCOVERY_TIMEOUT 60)
