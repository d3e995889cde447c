# oravine_folder_library(name [deps...]): a static library built from every
# source below the calling folder, so a file saved there belongs to it and to
# no other library. Each folder that holds headers is an include directory,
# so files include each other by name wherever they sit inside the library.
function(oravine_folder_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(source IN LISTS sources)
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  target_include_directories(${name} PUBLIC ${folders})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
