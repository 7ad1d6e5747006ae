# Every opcode against the cross disassembler: opcode_listing.py writes objdump's reading of
# all 65536 opcodes into the build folder, and Ec020OpcodeCoverage compares it with the
# dispatch table.
find_program(IC_M68K_OBJDUMP m68k-linux-gnu-objdump)
if(TARGET m68ec020_tests AND IC_M68K_OBJDUMP)
  set(_ec020_listing ${CMAKE_CURRENT_BINARY_DIR}/ec020_opcode_listing.txt)
  add_custom_command(
    OUTPUT ${_ec020_listing}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/opcode_listing.py ${IC_M68K_OBJDUMP} ${_ec020_listing}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/opcode_listing.py
    COMMENT "Disassembling every 68EC020 opcode"
    VERBATIM)
  add_custom_target(ec020_opcode_listing DEPENDS ${_ec020_listing})
  add_dependencies(m68ec020_tests ec020_opcode_listing)
  target_compile_definitions(m68ec020_tests PRIVATE IC_EC020_OPCODE_LISTING="${_ec020_listing}")
endif()
