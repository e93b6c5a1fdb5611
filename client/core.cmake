# The shell's machinery: the window task helper, the thread pool and the window-message
# table.
target_sources(varnel_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/threadpool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowtask.cpp
)
target_link_libraries(varnel_shell PUBLIC platform_win)

project_add_test(client_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/core_threadpool_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/core_windowtask_test.cpp
  LIBS varnel_shell)
