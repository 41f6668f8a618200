# The structure checks (layers, status codes, the code map) read the source
# tree only; they need no build target.
add_test(NAME tools.structure
  COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/tests/tools/test_structure.py)
set_tests_properties(tools.structure PROPERTIES
  ENVIRONMENT "LEAF_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 120)
