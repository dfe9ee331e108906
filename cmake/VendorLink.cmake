# The link library the program is built with (CIRROVEX_LINK):
#   ours    (default) platform/mathlink, our own wire protocol; peers we wrote drive it.
#   vendor  the vendor's MathLink/WSTP library from a Mathematica or Wolfram Engine install,
#           so that a kernel's Install["cirrovex"] drives it (docs/vendor-build.md).
# Either way the target cirrovex_link_library carries the header, the library and, for the
# vendor's, CIRROVEX_VENDOR_LINK (the link code then waits with MLReadyParallel).

set(CIRROVEX_LINK "ours" CACHE STRING "Link library: ours or vendor")
set_property(CACHE CIRROVEX_LINK PROPERTY STRINGS ours vendor)
set(CIRROVEX_WSTP_DIR "" CACHE PATH
    "The vendor's CompilerAdditions folder (searched for when empty)")
set(CIRROVEX_WSTP_SEARCH_ROOTS "" CACHE STRING
    "Install folders searched for the vendor's kit instead of the usual ones (for tests)")

if(NOT CIRROVEX_LINK STREQUAL "vendor")
  if(NOT CIRROVEX_LINK STREQUAL "ours")
    message(FATAL_ERROR "CIRROVEX_LINK is '${CIRROVEX_LINK}': use ours or vendor")
  endif()
  set(CIRROVEX_SYSTEM_ID "")
  return()
endif()

# The vendor's name for this platform ($SystemID): the kit's folder and the install layout.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_arch ARM64)
else()
  set(_arch x86-64)
endif()
if(APPLE)
  set(CIRROVEX_SYSTEM_ID MacOSX-${_arch})
elseif(WIN32)
  set(CIRROVEX_SYSTEM_ID Windows-${_arch})
else()
  set(CIRROVEX_SYSTEM_ID Linux-${_arch})
endif()

# Where Mathematica, Wolfram Engine and Wolfram put themselves, newest version first.
if(CIRROVEX_WSTP_SEARCH_ROOTS)
  set(_roots ${CIRROVEX_WSTP_SEARCH_ROOTS})
else()
  set(_patterns)
  if(APPLE)
    list(APPEND _patterns
      "/Applications/Mathematica.app/Contents"
      "/Applications/Wolfram.app/Contents"
      "/Applications/Wolfram Engine.app/Contents/Resources/Wolfram Player.app/Contents"
      "$ENV{HOME}/Applications/Mathematica.app/Contents"
      "$ENV{HOME}/Applications/Wolfram.app/Contents")
  elseif(WIN32)
    foreach(_pf "$ENV{ProgramW6432}" "$ENV{ProgramFiles}" "C:/Program Files")
      file(TO_CMAKE_PATH "${_pf}" _pf)
      list(APPEND _patterns "${_pf}/Wolfram Research/Mathematica/*"
           "${_pf}/Wolfram Research/Wolfram Engine/*" "${_pf}/Wolfram Research/Wolfram/*")
    endforeach()
  else()
    foreach(_base /usr/local/Wolfram /opt/Wolfram "$ENV{HOME}/Wolfram")
      list(APPEND _patterns "${_base}/Mathematica/*" "${_base}/WolframEngine/*"
           "${_base}/Wolfram/*")
    endforeach()
  endif()
  set(_roots)
  foreach(_p IN LISTS _patterns)
    file(GLOB _found LIST_DIRECTORIES true "${_p}")
    if(_found)
      list(SORT _found COMPARE NATURAL ORDER DESCENDING)
      list(APPEND _roots ${_found})
    else()
      list(APPEND _roots "${_p}")  # named in the message when nothing is found
    endif()
  endforeach()
endif()

# The kit: a CompilerAdditions folder with mathlink.h (MathLink) or wstp.h (WSTP).
set(_looked)
if(CIRROVEX_WSTP_DIR)
  set(_candidates "${CIRROVEX_WSTP_DIR}")
else()
  set(_candidates)
  foreach(_root IN LISTS _roots)
    foreach(_kit MathLink WSTP)
      list(APPEND _candidates
           "${_root}/SystemFiles/Links/${_kit}/DeveloperKit/${CIRROVEX_SYSTEM_ID}/CompilerAdditions")
    endforeach()
  endforeach()
endif()
set(_kit_dir "")
foreach(_dir IN LISTS _candidates)
  list(APPEND _looked "${_dir}")
  if(EXISTS "${_dir}/mathlink.h" OR EXISTS "${_dir}/wstp.h")
    set(_kit_dir "${_dir}")
    break()
  endif()
endforeach()
if(NOT _kit_dir)
  list(JOIN _looked "\n  " _where)
  message(FATAL_ERROR
    "CIRROVEX_LINK=vendor: no vendor link library (mathlink.h or wstp.h in a CompilerAdditions "
    "folder) was found. Looked in:\n  ${_where}\n"
    "Give the folder with -DCIRROVEX_WSTP_DIR=<...>/CompilerAdditions.")
endif()

# The library, static first (the program then needs nothing from the install at run time).
if(EXISTS "${_kit_dir}/mathlink.h")
  set(_names ML64i4 ML64i3 MLi4 ml64i4s ml64i4m)
  set(_shim "")
else()
  set(_names WSTP64i4 WSTPi4 wstp64i4s wstp64i4m wstp64i4)
  # Our link code uses the MathLink names; the shim maps them onto WSTP's.
  set(_shim "${PROJECT_SOURCE_DIR}/cmake/wstp_names")
endif()
set(_saved ${CMAKE_FIND_LIBRARY_SUFFIXES})
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib ${_saved})
find_library(CIRROVEX_WSTP_LIBRARY NAMES ${_names} PATHS "${_kit_dir}" "${_kit_dir}/lib"
             NO_DEFAULT_PATH)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${_saved})
if(NOT CIRROVEX_WSTP_LIBRARY AND APPLE)
  find_library(CIRROVEX_WSTP_LIBRARY NAMES mathlink wstp PATHS "${_kit_dir}" NO_DEFAULT_PATH)
endif()
if(NOT CIRROVEX_WSTP_LIBRARY)
  message(FATAL_ERROR "CIRROVEX_LINK=vendor: ${_kit_dir} has a header but none of the "
                      "libraries ${_names}. Give one with -DCIRROVEX_WSTP_LIBRARY=<file>.")
endif()

add_library(cirrovex_link_library INTERFACE)
target_include_directories(cirrovex_link_library INTERFACE ${_shim} "${_kit_dir}")
target_compile_definitions(cirrovex_link_library INTERFACE CIRROVEX_VENDOR_LINK)
target_link_libraries(cirrovex_link_library INTERFACE "${CIRROVEX_WSTP_LIBRARY}")
# What the vendor's library needs from the system, per its developer guides.
if(APPLE)
  target_link_libraries(cirrovex_link_library INTERFACE c++ "-framework Foundation")
elseif(WIN32)
  target_link_libraries(cirrovex_link_library INTERFACE Ws2_32 Rpcrt4)
else()
  target_link_libraries(cirrovex_link_library INTERFACE stdc++ m pthread rt dl uuid)
endif()
message(STATUS "Cirrovex: vendor link library ${CIRROVEX_WSTP_LIBRARY} (${CIRROVEX_SYSTEM_ID})")
