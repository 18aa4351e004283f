# Test programs: one GoogleTest program per area, made the same way.
#
#   unit_test_program(<name>
#                     SOURCES <files...>
#                     [LIBRARIES <targets...>]
#                     [INCLUDES <dirs...>])
#
# links GoogleTest's main and the shared fixtures (tests/support), exports the
# program's symbols (the plugin and the symbol-table tests find operations by
# name among them), holds the project's warnings and lets CTest discover each
# test case as <name>.<suite>.<case>, so that `ctest -R <name>` runs one area.
# Area-specific options follow the call on the target itself.
function(unit_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;INCLUDES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "unit_test_program(${name}): no SOURCES")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test_support GTest::gtest_main)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  unit_warnings(${name})
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST)
endfunction()
