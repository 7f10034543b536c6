# plenaro_resources(<target> <script.rc>): compiles the script with the one resource compiler
# and links the resources into the target, where FindResourceW and LoadStringW find them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PLENARO_RC ${CMAKE_CURRENT_LIST_DIR}/plenaro_rc.py)
function(plenaro_resources target script)
  get_filename_component(abs ${script} ABSOLUTE)
  get_filename_component(base ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}_rc.cpp)
  # Headers the script includes are dependencies too.
  file(GLOB rc_headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_custom_command(OUTPUT ${out}
    COMMAND Python3::Interpreter ${PLENARO_RC} ${abs} ${out}
    DEPENDS ${abs} ${PLENARO_RC} ${rc_headers} ${ARGN}
    COMMENT "Resources of ${target} from ${base}.rc" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
