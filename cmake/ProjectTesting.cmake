# project_sanitizer_environment(OUT [TSAN_FOLLOW_LIBRARY_THREADS]) sets OUT to the environment a
# test (and every program it starts) runs with in a sanitizer build: the sanitizer's options and
# suppressions.
function(project_sanitizer_environment out)
  cmake_parse_arguments(ARG "TSAN_FOLLOW_LIBRARY_THREADS" "" "" ${ARGN})
  set(environment "")
  if(SANITIZE STREQUAL "thread")
    # The image libraries run their own worker pools (TBB, OpenMP) that are built without the
    # sanitizer: their accesses are theirs to order.
    set(environment "TSAN_OPTIONS=halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
    if(ARG_TSAN_FOLLOW_LIBRARY_THREADS)
      set(environment "TSAN_OPTIONS=halt_on_error=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
    endif()
  elseif(SANITIZE STREQUAL "address")
    # Undefined behaviour fails the test like a memory fault instead of only printing.
    set(environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp"
                    "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1")
  endif()
  set(${out} "${environment}" PARENT_SCOPE)
endfunction()

# project_add_test(NAME [TSAN_FOLLOW_LIBRARY_THREADS] SOURCES... LIBS...) builds a GoogleTest
# program and registers its cases with CTest. TSAN_FOLLOW_LIBRARY_THREADS: a program whose
# cases run threads that an uninstrumented library starts itself (SANE's backends), which the
# thread sanitizer cannot ignore.
function(project_add_test name)
  cmake_parse_arguments(ARG "TSAN_FOLLOW_LIBRARY_THREADS" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(follow "")
  if(ARG_TSAN_FOLLOW_LIBRARY_THREADS)
    set(follow TSAN_FOLLOW_LIBRARY_THREADS)
  endif()
  project_sanitizer_environment(environment ${follow})
  # Sanitized image code runs several times slower; the bound only catches a hang.
  set(timeout 600)
  if(NOT SANITIZE STREQUAL "")
    set(timeout 1800)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout}
                       ENVIRONMENT "${environment}")
endfunction()
