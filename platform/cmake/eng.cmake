# The graphics engine rasterises TrueType glyphs with FreeType.
find_package(Freetype REQUIRED)
target_link_libraries(platform PRIVATE Freetype::Freetype)
