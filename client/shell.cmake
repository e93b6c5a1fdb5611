# The scanning client's shell: the logger, crash reports, the process-wide objects, the
# chat robot's settings and pinyin.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LOG4CPP REQUIRED IMPORTED_TARGET log4cpp)
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(LIBUNWIND REQUIRED IMPORTED_TARGET libunwind)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(BZip2 REQUIRED)

# The pronunciation tables come from the Unihan readings of Debian's unicode-data.
set(UNIHAN_READINGS /usr/share/unicode/Unihan_Readings.txt.bz2
    CACHE FILEPATH "Unihan readings (unicode-data package)")
if(NOT EXISTS ${UNIHAN_READINGS})
  message(FATAL_ERROR "${UNIHAN_READINGS} is missing: run scripts/install-deps (unicode-data)")
endif()
add_executable(pinyin_tables ${CMAKE_CURRENT_LIST_DIR}/tools/pinyin_tables.cpp)
target_include_directories(pinyin_tables PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pinyin_tables PRIVATE BZip2::BZip2)
set(_pinyin_tables_source ${CMAKE_CURRENT_BINARY_DIR}/pinyintables.cpp)
add_custom_command(
  OUTPUT ${_pinyin_tables_source}
  COMMAND pinyin_tables ${UNIHAN_READINGS} ${_pinyin_tables_source}
  DEPENDS pinyin_tables ${UNIHAN_READINGS}
  COMMENT "Generating the pinyin tables from the Unihan readings"
  VERBATIM)

target_sources(varnel_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/applogger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chinesecollate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crashreport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pinyin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/robotwebhook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secretmask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stacktrace.cpp
  ${_pinyin_tables_source}
)
target_link_libraries(varnel_shell
  PUBLIC platform_win PkgConfig::LOG4CPP
  PRIVATE ICU::uc ICU::i18n PkgConfig::LIBDW PkgConfig::LIBUNWIND)

if(BUILD_TESTING)
  set(_shell_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
  # Started by the tests: it logs or crashes beside a copy of itself. Built with debug
  # information so that its crash reports carry source lines.
  add_executable(shell_test_child ${_shell_tests}/shell_test_child.cpp)
  target_compile_options(shell_test_child PRIVATE -g)
  target_link_libraries(shell_test_child PRIVATE varnel_shell)

  project_add_test(client_shell_test
    SOURCES
      ${_shell_tests}/shell_crashreport_test.cpp
      ${_shell_tests}/shell_globals_test.cpp
      ${_shell_tests}/shell_logger_test.cpp
      ${_shell_tests}/shell_pinyin_test.cpp
      ${_shell_tests}/shell_robotwebhook_test.cpp
      ${_shell_tests}/shell_secretmask_test.cpp
    LIBS varnel_shell)
  target_compile_options(client_shell_test PRIVATE -g)
  target_compile_definitions(client_shell_test
    PRIVATE SHELL_TEST_CHILD="$<TARGET_FILE:shell_test_child>")
  add_dependencies(client_shell_test shell_test_child)
endif()
