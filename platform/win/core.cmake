# Windows, message queues, timers, synchronisation, threads, the modal loop and the
# replaceable desktop providers.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
target_sources(platform_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/last_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modal_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/providers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_pump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_pool_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_signal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tick_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
)
target_link_libraries(platform_win PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)

set(_core_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
project_add_test(platform_core_test
  SOURCES
    ${_core_tests}/core_message_queue_test.cpp
    ${_core_tests}/core_modal_loop_test.cpp
    ${_core_tests}/core_providers_test.cpp
    ${_core_tests}/core_stress_test.cpp
    ${_core_tests}/core_sync_test.cpp
    ${_core_tests}/core_timer_test.cpp
    ${_core_tests}/core_window_test.cpp
  LIBS platform_win Qt6::Core)
