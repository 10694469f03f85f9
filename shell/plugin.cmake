# The plug-in shell (host adapter, plug-in object, render selection) with the interface, as a
# library the 32-bit tests link, and the module Dunoveil.8bf over it.
if(WIN32)
  add_library(dv_shell STATIC
    module_globals.cpp
    pf_filter.cpp
    filter_dunoveil.cpp
    render_select.cpp
  )
  dv_compile_for_size(SIZE module_globals.cpp pf_filter.cpp filter_dunoveil.cpp render_select.cpp entry.cpp)
  target_link_libraries(dv_shell PUBLIC dv_ui dv_params dv_render dv_hostsvc user32 gdi32 comdlg32 comctl32 advapi32)

  add_library(Dunoveil SHARED entry.cpp ${CMAKE_SOURCE_DIR}/resources/dunoveil.rc dunoveil.def)
  target_link_libraries(Dunoveil PRIVATE dv_shell)
  # No "lib" prefix, the host's plug-in suffix, at the top of the build folder.
  set_target_properties(Dunoveil PROPERTIES PREFIX "" SUFFIX ".8bf"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The module users install carries no symbols or debug sections (the statically linked runtime
  # brings megabytes of both). The linked module stays beside it as Dunoveil.8bf.debug, which a
  # debugger finds through the stripped module's debug link, for reading crash addresses.
  add_custom_command(TARGET Dunoveil POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Dunoveil> $<TARGET_FILE:Dunoveil>.debug
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:Dunoveil>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:Dunoveil>.debug $<TARGET_FILE_NAME:Dunoveil>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:Dunoveil>
    VERBATIM)
endif()
