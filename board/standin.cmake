# Placeholder devices until the real cores, video and sound chips are merged.
target_sources(ic_board PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/standin/devices.cpp)
