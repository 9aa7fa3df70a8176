# The layers of the sources under src/ and the check that keeps them apart.
# Every layer's library would still compile an include of a layer above it
# (all share src/ as include root), so the build runs
# scripts/check_layers.sh over every source file first and fails on an
# include that runs upward or sideways, naming the file and line.

# quillet_layer(<name> LIBRARY <target> OWNS <path>... [USES <layer>])
# Declares layer <name>: the folders ("tidy/") and single headers under src/
# it owns, and the layer right below it, whose library <target> links and
# whose headers, and those of every layer below that, it may include. A
# <target> that is not built (the Qt dialog without Qt) still has its rules.
function(quillet_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY;USES" "OWNS")
  set(may ${name})
  if(arg_USES)
    get_property(below GLOBAL PROPERTY QUILLET_LAYER_MAY_${arg_USES})
    get_property(below_library GLOBAL PROPERTY QUILLET_LAYER_LIBRARY_${arg_USES})
    if(NOT below)
      message(FATAL_ERROR "layer ${name} uses ${arg_USES}, which is not declared before it")
    endif()
    list(APPEND may ${below})
    if(TARGET ${arg_LIBRARY})
      target_link_libraries(${arg_LIBRARY} PUBLIC ${below_library})
    endif()
  endif()
  set_property(GLOBAL PROPERTY QUILLET_LAYER_MAY_${name} ${may})
  set_property(GLOBAL PROPERTY QUILLET_LAYER_LIBRARY_${name} ${arg_LIBRARY})
  list(JOIN arg_OWNS " " owns)
  list(JOIN may " " may_text)
  set_property(GLOBAL APPEND_STRING PROPERTY QUILLET_LAYER_RULES "owns ${name} ${owns}\nmay ${name} ${may_text}\n")
  set_property(GLOBAL APPEND PROPERTY QUILLET_LAYER_LIBRARIES ${arg_LIBRARY})
endfunction()

# Writes the rules of the layers declared so far and checks every .h and
# .cpp under <source_dir> against them before any layer's library compiles.
function(quillet_check_layers source_dir)
  get_property(rules GLOBAL PROPERTY QUILLET_LAYER_RULES)
  get_property(libraries GLOBAL PROPERTY QUILLET_LAYER_LIBRARIES)
  set(rules_file ${CMAKE_CURRENT_BINARY_DIR}/layers.rules)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)
  set(script ${PROJECT_SOURCE_DIR}/scripts/check_layers.sh)
  file(GENERATE OUTPUT ${rules_file} CONTENT "${rules}")
  set(QUILLET_LAYER_RULES_FILE ${rules_file} CACHE INTERNAL "The layers' rules, for the check's own test")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*.h ${source_dir}/*.cpp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND sh ${script} ${rules_file} ${source_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${rules_file} ${sources}
    COMMENT "Checking that no include runs upward or sideways between the layers"
    VERBATIM)
  add_custom_target(quillet_layer_check DEPENDS ${stamp})
  foreach(library ${libraries})
    if(TARGET ${library})
      add_dependencies(${library} quillet_layer_check)
    endif()
  endforeach()
endfunction()
