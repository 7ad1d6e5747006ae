# m68k-run: the CPU test harness. Each backend_*.cpp registers one CPU; a backend that needs
# another library links it from its own fragment (target m68k-run).
file(GLOB _m68k_run_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/m68k_run/*.cpp)
add_executable(m68k-run ${_m68k_run_sources})
target_link_libraries(m68k-run PRIVATE ic_m68ec020 ic_m68000)
