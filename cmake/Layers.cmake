# Each layer's headers are reachable only through the layer's own include directory: a tree under
# the build directory that links to the layer's folder alone. A target sees the headers of the
# targets it links and no others, so an include that runs up a layer does not compile.
set(BALCORA_LAYER_INCLUDE ${CMAKE_BINARY_DIR}/layers)

# balcora_layer_headers(<target> <folder under src> [FILES_ONLY])
# Publishes the folder as "<folder>/..." to the target and everything that links it; with
# FILES_ONLY only the headers directly in the folder, whose subfolders are other targets.
function(balcora_layer_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FILES_ONLY" "" "")
  set(root ${BALCORA_LAYER_INCLUDE}/${target})
  set(source ${CMAKE_SOURCE_DIR}/src/${folder})
  if(arg_FILES_ONLY)
    # Drops the links of deleted headers; never a folder, which may link to sources.
    file(GLOB stale LIST_DIRECTORIES false ${root}/${folder}/*.h)
    if(stale)
      file(REMOVE ${stale})
    endif()
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers RELATIVE ${source} CONFIGURE_DEPENDS ${source}/*.h)
    foreach(header IN LISTS headers)
      file(CREATE_LINK ${source}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
