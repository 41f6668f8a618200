add_executable(send_driver ${PROJECT_SOURCE_DIR}/tests/interop/send_driver.cpp)
target_link_libraries(send_driver PRIVATE transfer)
