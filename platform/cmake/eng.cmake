# The graphics engine rasterises TrueType glyphs with FreeType.
find_package(Freetype REQUIRED)
target_link_libraries(platform PRIVATE Freetype::Freetype)

# FreeType's own glyph bitmaps for a text, printed for the tests to compare pages against.
if(NOT PLENARO_FUZZ)
  add_executable(plat_ftglyphs ${CMAKE_CURRENT_SOURCE_DIR}/tools/ftglyphs.cpp)
  target_link_libraries(plat_ftglyphs PRIVATE Freetype::Freetype)
endif()
