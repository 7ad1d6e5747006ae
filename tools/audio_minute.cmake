# audio-minute: about a minute of real play of the reference set through SDL's dummy audio
# device, then the exit line of frontend.log must show no underrun and no drop. It measures the
# host as much as the pacing (a busy host starves any device), so it is a tool and not a test:
#     cmake --build build/release --target audio-minute
add_custom_target(audio-minute
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/audio_minute.py
          $<TARGET_FILE:ironclash> ${CMAKE_BINARY_DIR}/refset/vorthane.zip
  USES_TERMINAL VERBATIM)
add_dependencies(audio-minute ironclash ic_refset)
