# The extractor's inflate back end, chosen when the build is configured:
#
#   UNIT_INFLATE=isal   ISA-L's streaming inflate (Debian's libisal-dev)
#   UNIT_INFLATE=zlib   zlib, the reference
#   UNIT_INFLATE=       (default) isal when ISA-L is installed, zlib otherwise
#
# Sets UNIT_INFLATE_BACKEND to the back end in use, and UNIT_HAVE_ISAL when
# ISA-L was found (its inflater is then built whatever the choice, so that the
# tests can hold both back ends against each other).
set(UNIT_INFLATE "" CACHE STRING "Inflate back end of the extractor: isal, zlib, or empty for isal when found")

find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h)
find_library(ISAL_LIBRARY isal)
if(ISAL_INCLUDE_DIR AND ISAL_LIBRARY)
  set(UNIT_HAVE_ISAL ON)
  if(NOT TARGET ISAL::ISAL)
    add_library(ISAL::ISAL UNKNOWN IMPORTED)
    set_target_properties(ISAL::ISAL PROPERTIES IMPORTED_LOCATION "${ISAL_LIBRARY}"
                          INTERFACE_INCLUDE_DIRECTORIES "${ISAL_INCLUDE_DIR}")
  endif()
else()
  set(UNIT_HAVE_ISAL OFF)
endif()

if(UNIT_INFLATE STREQUAL "")
  if(UNIT_HAVE_ISAL)
    set(UNIT_INFLATE_BACKEND isal)
  else()
    set(UNIT_INFLATE_BACKEND zlib)
  endif()
elseif(UNIT_INFLATE STREQUAL "isal")
  if(NOT UNIT_HAVE_ISAL)
    message(FATAL_ERROR "UNIT_INFLATE=isal but ISA-L was not found (install libisal-dev)")
  endif()
  set(UNIT_INFLATE_BACKEND isal)
elseif(UNIT_INFLATE STREQUAL "zlib")
  set(UNIT_INFLATE_BACKEND zlib)
else()
  message(FATAL_ERROR "UNIT_INFLATE must be empty, isal or zlib")
endif()
message(STATUS "Extractor inflate back end: ${UNIT_INFLATE_BACKEND}")
