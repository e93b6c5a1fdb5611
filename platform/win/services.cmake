# Platform services: registry, ini files, code pages, folders and files, path sanitiser,
# embedded resources, global memory, GUIDs, network adapters, system figures, bitmaps.
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

target_sources(platform_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adapters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/global_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_sanitiser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_info.cpp
)
target_link_libraries(platform_win PRIVATE Qt6::Gui PkgConfig::UUID)

include(${CMAKE_CURRENT_LIST_DIR}/embed_resources.cmake)

set(_services_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
project_add_test(platform_services_test
  SOURCES
    ${_services_tests}/services_adapters_test.cpp
    ${_services_tests}/services_bitmap_test.cpp
    ${_services_tests}/services_code_page_test.cpp
    ${_services_tests}/services_file_ops_test.cpp
    ${_services_tests}/services_global_memory_test.cpp
    ${_services_tests}/services_guid_test.cpp
    ${_services_tests}/services_ini_file_test.cpp
    ${_services_tests}/services_path_sanitiser_test.cpp
    ${_services_tests}/services_registry_test.cpp
    ${_services_tests}/services_system_info_test.cpp
  LIBS platform_win Qt6::Gui)
if(BUILD_TESTING)
  win_embed_resources(platform_services_test
    TYPE TEXT ID 204 FILE ${_services_tests}/services_resource_text.txt
    TYPE XML ID 606 FILE ${_services_tests}/services_resource_empty.xml)
  target_sources(platform_services_test PRIVATE ${_services_tests}/services_resources_test.cpp)
endif()
