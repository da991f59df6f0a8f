# quor_sources(<var> <dir>...): every .cpp directly inside the given folders.
function(quor_sources var)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND found ${files})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# quor_target_defaults(<target>): our warnings and the project root as include root.
function(quor_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUOR_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
