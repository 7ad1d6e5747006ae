# The execution-state handlers are generated from the state table and the descriptions in
# states/ (see states/README.md), spread over several translation units.
file(GLOB _m68k_desc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/states/*.txt)
list(FILTER _m68k_desc EXCLUDE REGEX "decode_list\\.txt$")
set(_m68k_out ${CMAKE_BINARY_DIR}/generated/cpu/m68000)
set(_m68k_gen ${IC_ROOT}/tools/m68000_states/gen_states.py)
set(_m68k_outputs ${_m68k_out}/m68000_handlers.inc ${_m68k_out}/m68000_tables.cpp)
foreach(k RANGE 7)
  list(APPEND _m68k_outputs ${_m68k_out}/m68000_states_${k}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${_m68k_outputs}
  COMMAND ${Python3_EXECUTABLE} ${_m68k_gen} --decode ${CMAKE_CURRENT_SOURCE_DIR}/states/decode_list.txt
          --out ${_m68k_out} ${_m68k_desc}
  DEPENDS ${_m68k_gen} ${_m68k_desc} ${CMAKE_CURRENT_SOURCE_DIR}/states/decode_list.txt
  COMMENT "Generating the 68000 execution-state handlers"
  VERBATIM)
add_custom_target(m68000_generated DEPENDS ${_m68k_outputs})
target_sources(ic_m68000 PRIVATE ${_m68k_outputs})
add_dependencies(ic_m68000 m68000_generated)
