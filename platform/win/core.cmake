# Windows, message queues, timers, synchronisation, threads, the modal loop and the
# replaceable desktop providers.
target_sources(platform_win PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/last_error.cpp
)
