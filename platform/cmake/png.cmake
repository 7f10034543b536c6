# Pictures of windows and bitmaps are written with libpng.
find_package(PNG REQUIRED)
target_link_libraries(platform PRIVATE PNG::PNG)
