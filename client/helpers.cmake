# Shared helpers of the scanning client: text, files, global-memory blocks, identifiers,
# network adapters, page keys, error kinds, images and the settings.
find_package(Qt6 REQUIRED COMPONENTS Gui)

target_sources(varnel_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/errorkind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filehelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/globalblocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/idtext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imagehelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagekey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/physicaladapters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textconvert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texthelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timestamp.cpp
)
target_link_libraries(varnel_shell PUBLIC platform_win)

set(_helpers_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
project_add_test(client_helpers_test
  SOURCES
    ${_helpers_tests}/helpers_errorkind_test.cpp
    ${_helpers_tests}/helpers_files_test.cpp
    ${_helpers_tests}/helpers_idtext_test.cpp
    ${_helpers_tests}/helpers_image_test.cpp
    ${_helpers_tests}/helpers_pagekey_test.cpp
    ${_helpers_tests}/helpers_physicaladapters_test.cpp
    ${_helpers_tests}/helpers_settings_test.cpp
    ${_helpers_tests}/helpers_text_test.cpp
  LIBS varnel_shell Qt6::Gui)
if(BUILD_TESTING)
  win_embed_resources(client_helpers_test
    TYPE TEXT ID 205 FILE ${_helpers_tests}/helpers_resource_text.sql)
endif()
