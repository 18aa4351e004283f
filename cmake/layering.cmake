# The layering as a rule of the build: the simulation controls of the platform
# and the host (<platform/sim.h>, <host/simulation.h>) live in include folders
# of their own, reached only through unit_platform_sim and unit_host_sim, which
# tests, tools and benchmarks link. For each plugin library, one object built
# with the library's whole include path fails to compile if it can see them.
get_property(layering_libraries GLOBAL PROPERTY UNIT_PLUGIN_LIBRARIES)
foreach(lib plugin_containers ${layering_libraries})
  add_library(${lib}_layering OBJECT ${CMAKE_SOURCE_DIR}/cmake/layering_check.cpp)
  target_link_libraries(${lib}_layering PRIVATE ${lib})
  unit_warnings(${lib}_layering)
endforeach()
