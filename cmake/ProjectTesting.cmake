# project_add_test(NAME SOURCES... LIBS...) builds a GoogleTest program and registers
# its cases with CTest.
function(project_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(environment "")
  if(SANITIZE STREQUAL "thread")
    # The image libraries run their own worker pools (TBB, OpenMP) that are built without the
    # sanitizer: their accesses are theirs to order.
    set(environment "TSAN_OPTIONS=halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  elseif(SANITIZE STREQUAL "address")
    set(environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ENVIRONMENT "${environment}")
endfunction()
