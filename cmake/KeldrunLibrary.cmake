# One library target per src/ folder: keldrun_<folder>, made of every .cpp file
# of the folder except the program entry. A folder without sources yet is an
# interface library, so that the dependency chain stays the same as it fills.
function(keldrun_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(deps)
  foreach(dep IN LISTS ARGN)
    list(APPEND deps keldrun_${dep})
  endforeach()
  if(sources)
    add_library(keldrun_${name} STATIC ${sources})
    # The program's own code is held to the stricter warnings; .ci/run makes
    # them errors (KELDRUN_WERROR).
    target_compile_options(keldrun_${name} PRIVATE -Wshadow -Wconversion -Wold-style-cast
                           -Wnon-virtual-dtor $<$<BOOL:${KELDRUN_WERROR}>:-Werror>)
    target_include_directories(keldrun_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(keldrun_${name} PUBLIC ${deps})
  else()
    add_library(keldrun_${name} INTERFACE)
    target_include_directories(keldrun_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(keldrun_${name} INTERFACE ${deps})
  endif()
endfunction()
