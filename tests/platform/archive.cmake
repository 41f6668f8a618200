# The archive service on the command line, for the interop tests and the
# peer benchmarks (bench/archive_bench.py).
add_executable(lzh_tool ${PROJECT_SOURCE_DIR}/tests/interop/archive/lzh_tool.cpp)
target_link_libraries(lzh_tool PRIVATE platform_archive)
