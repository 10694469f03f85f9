# The parameter model, scripting, presets, undo and the host utility routines (portable: built
# natively for the tests and into the 32-bit module).
add_library(dv_params STATIC
  ${CMAKE_CURRENT_LIST_DIR}/parameter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_utils.cpp
)
target_link_libraries(dv_params PUBLIC dv_hostsvc)
dv_compile_for_size(SIZE ${CMAKE_CURRENT_LIST_DIR}/parameter.cpp ${CMAKE_CURRENT_LIST_DIR}/parameter_ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameters.cpp ${CMAKE_CURRENT_LIST_DIR}/undo.cpp ${CMAKE_CURRENT_LIST_DIR}/host_utils.cpp)
