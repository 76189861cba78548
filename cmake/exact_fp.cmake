# nv_exact_fp(<source>...): compiles the sources without floating-point
# contraction (no fused multiply-add), whatever CMAKE_CXX_FLAGS or CXXFLAGS
# hold: source options come last on the compiler's command line.
function(nv_exact_fp)
  if(MSVC)
    set(opts /fp:precise)
  else()
    set(opts -ffp-contract=off)
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${opts})
endfunction()
