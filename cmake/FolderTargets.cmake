# Each folder under src/ is a library that declares what it uses. Its headers
# are reached as "folder/Name.h" only through a folder of links in the build
# tree that the library publishes to those who link it, so an include of a
# library one does not link does not build.

# pxn_publish_headers(TARGET ITEM...): ITEM is a folder under src/ (all its
# headers, not those of its subfolders) or one header's path under src/.
function(pxn_publish_headers target)
  set(src ${PROJECT_SOURCE_DIR}/src)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(item IN LISTS ARGN)
    if(IS_DIRECTORY ${src}/${item})
      file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${src} ${src}/${item}/*.h)
    elseif(EXISTS ${src}/${item})
      set(headers ${item})
    else()
      message(FATAL_ERROR "${target}: no header or folder src/${item}")
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${src}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
