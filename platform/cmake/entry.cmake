# The program entry every .exe links, and plenaro_program(<target> <Name.exe> sources...) that
# makes a program under its Windows file name in the common bin folder.
add_library(plenaro_entry STATIC ${CMAKE_CURRENT_LIST_DIR}/../entry/main.cpp)
target_link_libraries(plenaro_entry PUBLIC platform)

function(plenaro_program target filename)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${filename} SUFFIX "")
  target_link_libraries(${target} PRIVATE plenaro_entry platform)
endfunction()
