# The font atlas generator. It is not part of the normal build: its output, assets/font_atlas_data.cpp,
# is committed. With FreeType installed, `cmake --build <dir> --target fontgen` builds it and
# `cmake --build <dir> --target font_atlas` regenerates the atlas from DejaVu Sans.
find_package(Freetype QUIET)
if(FREETYPE_FOUND)
  add_executable(fontgen EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/fontgen/fontgen.cpp)
  target_link_libraries(fontgen PRIVATE Freetype::Freetype ZLIB::ZLIB)
  set(IC_FONTGEN_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH
      "The TrueType font the atlas is made from")
  add_custom_target(font_atlas
    COMMAND fontgen ${IC_FONTGEN_FONT} ${IC_ROOT}/assets/font_atlas_data.cpp
    COMMENT "Regenerating the font atlas from ${IC_FONTGEN_FONT}"
    VERBATIM)
endif()
