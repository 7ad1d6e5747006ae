# font_sheet: draws every glyph of the embedded font at sizes 18, 24 and 44 with the software
# renderer and writes the sheet as a PNG, for a person to look at after the atlas changes:
#   build/release/tests/frontend/font_sheet sheet.png
add_executable(font_sheet ${CMAKE_CURRENT_SOURCE_DIR}/font_sheet/font_sheet.cpp)
target_link_libraries(font_sheet PRIVATE ic_frontend)
