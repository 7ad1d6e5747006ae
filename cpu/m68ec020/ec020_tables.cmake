# The pattern table, the handler table and the handler declarations are generated from the
# family descriptions; each family file also yields the definitions of its templated rows. The
# handlers' names are written beside them for the tests (tests/cpu/m68ec020), which alone use them.
file(GLOB _ec020_families CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/families/*.txt)
list(SORT _ec020_families)
set(_ec020_out ${CMAKE_BINARY_DIR}/generated/cpu/m68ec020)
set(_ec020_outputs ${_ec020_out}/ec020_handlers.inc ${_ec020_out}/ec020_tables.cpp
                   ${_ec020_out}/ec020_handler_names.cpp)
foreach(f ${_ec020_families})
  get_filename_component(_name ${f} NAME_WE)
  list(APPEND _ec020_outputs ${_ec020_out}/ec020_family_${_name}.cpp)
endforeach()
add_custom_command(
  OUTPUT ${_ec020_outputs}
  COMMAND ${Python3_EXECUTABLE} ${IC_ROOT}/tools/ec020_gen/ec020_gen.py --out ${_ec020_out} ${_ec020_families}
  DEPENDS ${IC_ROOT}/tools/ec020_gen/ec020_gen.py ${_ec020_families}
  COMMENT "Generating the 68EC020 dispatch tables"
  VERBATIM)
add_custom_target(ec020_generated DEPENDS ${_ec020_outputs})
list(FILTER _ec020_outputs INCLUDE REGEX "\\.cpp$")
list(FILTER _ec020_outputs EXCLUDE REGEX "ec020_handler_names\\.cpp$")
target_sources(ic_m68ec020 PRIVATE ${_ec020_outputs})
add_dependencies(ic_m68ec020 ec020_generated)
