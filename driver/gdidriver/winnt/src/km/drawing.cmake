# The drawing engines of the printer graphics module (ternary operations, halftones, stretching,
# run-length sources): one static library that Lumsey.dll and the tests link.
add_library(lumsey_drawing STATIC ${CMAKE_CURRENT_LIST_DIR}/halftone.cpp ${CMAKE_CURRENT_LIST_DIR}/ternary.cpp
            ${CMAKE_CURRENT_LIST_DIR}/stretch.cpp ${CMAKE_CURRENT_LIST_DIR}/reduce.cpp)
target_include_directories(lumsey_drawing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lumsey_drawing PUBLIC platform)
set_target_properties(lumsey_drawing PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
