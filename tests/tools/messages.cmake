# The guide's message tables against the programs' own texts: the sources
# and the built binaries' strings.
add_test(NAME tools.messages
  COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/tests/tools/test_messages.py)
set_tests_properties(tools.messages PROPERTIES
  ENVIRONMENT "LEAF_SOURCE_DIR=${PROJECT_SOURCE_DIR};LEAF_BINARY_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 120)
