# add_area_directories(): adds every folder beside the calling CMakeLists.txt that has a
# CMakeLists.txt of its own, so that a new test or benchmark area needs no edit here.
function(add_area_directories)
  file(GLOB _areas LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_area ${_areas})
    if(IS_DIRECTORY ${_area} AND EXISTS ${_area}/CMakeLists.txt)
      add_subdirectory(${_area})
    endif()
  endforeach()
endfunction()
