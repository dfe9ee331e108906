# File input/output and the command-line options of cirrovex-view and
# cirrovex-frame. Included by render/CMakeLists.txt.
add_library(cirrovex_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/npy_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strict_number.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_file.cpp)
target_include_directories(cirrovex_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(cirrovex_files PRIVATE ZLIB::ZLIB PNG::PNG)
