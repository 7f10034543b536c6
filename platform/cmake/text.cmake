# libFuzzer keeps the coverage counters of every instrumented module it has seen, so in fuzz
# builds a module stays mapped after its last FreeLibrary (its detach entry still runs).
if(PLENARO_FUZZ)
  target_compile_definitions(platform PRIVATE PLAT_LOADER_KEEP_MAPPED=1)
endif()
